#pragma once
// Learning which hardware video encoder this machine offers.

#include <string>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace video {

// Tries "nvidia-smi", "amd-smi" and "intel_gpu_top" in this order; the first
// that runs and exits with status 0 decides: "h264_nvenc", "h264_amf" or
// "h264_qsv". Empty when none does.
std::string GetGpuAcceleration();

// Whether the named program runs and exits with status 0.
bool isCUDASupported(const std::string& tool);

// A test encode of `sample` with `encoder` into "./temp/test.mp4", with the
// settings of CompressVideo. Fails with "压缩失败：%v".
base::Status DetectGPUAcceleration(const std::string& sample, const std::string& encoder);
ffmpeg::Ffmpeg DetectGPUAccelerationCommand(const std::string& sample, const std::string& encoder);

}  // namespace video
