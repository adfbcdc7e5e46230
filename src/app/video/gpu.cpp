/*
 * Finds a hardware H.264 encoder by running the vendors' tools, and can try an encoder out on a
 * real sample. The two paths are independent: the lookup walks a fixed table and encodes nothing,
 * while the test encode takes whatever encoder name the caller passes.
 */
#include "app/video/gpu.h"

#include "common/platform/platform.h"
#include "common/util/files.h"

namespace video {

namespace {

struct VendorTool {
  const char* tool;
  const char* encoder;
};

// The order is the priority: when several tools exit cleanly, the earliest row wins.
constexpr VendorTool kVendorTools[] = {
    {"nvidia-smi", "h264_nvenc"},
    {"amd-smi", "h264_amf"},
    {"intel_gpu_top", "h264_qsv"},
};

}  // namespace

bool isCUDASupported(const std::string& tool) { return platform::ProgramExitsCleanly(tool); }

std::string GetGpuAcceleration() {
  for (const VendorTool& vendor : kVendorTools) {
    if (isCUDASupported(vendor.tool)) return vendor.encoder;
  }
  return "";
}

ffmpeg::Ffmpeg DetectGPUAccelerationCommand(const std::string& sample, const std::string& encoder) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(sample).AddCV(encoder).AddPreset("fast").AddBv("500k").AddBa("128k").AddR(3);
  command.AddOutput("./temp/test.mp4");
  return command;
}

base::Status DetectGPUAcceleration(const std::string& sample, const std::string& encoder) {
  // ffmpeg does not create the folder of its output, so it has to exist before the run.
  if (auto made = util::MkdirAll("./temp", 0777); !made) return base::Fail("压缩失败：{}", made.error().message);
  if (auto run = DetectGPUAccelerationCommand(sample, encoder).Run(); !run) {
    return base::Fail("压缩失败：{}", run.error().message);
  }
  return {};
}

}  // namespace video
