/*
 * Blurs a band of the picture through one ffmpeg filter graph and puts a prefix on the error of a
 * failed run.
 */
#include "app/video/blur.h"

#include <fmt/format.h>

#include "common/ffmpeg/numbers.h"
#include "common/ffmpeg/tools.h"

namespace video {

ffmpeg::Ffmpeg AddBlurAreaCommand(const std::string& input, const std::string& output, int64_t top, int64_t height,
                                  const std::string& encoder) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(input).AddCV(encoder).AddPreset("medium");
  // A labelled output feeds one filter only, hence the split. With top 600 and height 100, rows
  // 600 to 699 are cropped from the copy and overlaid at y 600.
  command.AddFilter("[0:v]split=2[main][tmp]");
  command.AddFilter(fmt::format("[tmp]crop=iw:{}:0:{},{}[fg]", height, top, ffmpeg::BandBoxBlur(height)));
  command.AddFilter(fmt::format("[main][fg]overlay=0:{}[out]", top));
  // The question mark keeps a video without sound from failing.
  command.AddMap("[out]").AddMap("0:a?").AddCA("copy").AddOutput(output);
  return command;
}

base::Status AddBlurArea(const std::string& input, const std::string& output, int64_t top, int64_t height,
                         const std::string& encoder) {
  if (auto run = AddBlurAreaCommand(input, output, top, height, encoder).Run(); !run) {
    return base::Fail("执行错误:{}", run.error().message);
  }
  return {};
}

}  // namespace video
