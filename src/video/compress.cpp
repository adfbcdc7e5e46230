/*
 * Builds ffmpeg commands and runs them. Each job has one function that only puts the arguments
 * together and another that runs them and wraps the failure's message in the job's own text, so
 * the arguments can be examined without starting ffmpeg.
 */
#include "video/compress.h"

#include "ffmpeg/numbers.h"
#include "ffmpeg/tools.h"

namespace video {

ffmpeg::Ffmpeg CompressVideoCommand(const std::string& input, const std::string& output, std::optional<double> start,
                                    std::optional<double> duration, bool noAudio) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  // Besides dropping the sound, this takes just the picture streams of the first input.
  if (noAudio) command.AddAn().AddMap("0:v");
  // A start without a duration, or the reverse, is ignored and the whole input is encoded.
  if (start && duration) command.AddSS(ffmpeg::ShortestDecimal(*start)).AddT(*duration);
  command.AddInput(input).AddCV(ffmpeg::ConfiguredVideoEncoder()).AddPreset("fast");
  command.AddBv("500k").AddBa("128k").AddR(3).AddOutput(output);
  return command;
}

base::Result<std::string> CompressVideo(const std::string& input, const std::string& output,
                                        std::optional<double> start, std::optional<double> duration, bool noAudio) {
  if (auto run = CompressVideoCommand(input, output, start, duration, noAudio).Run(); !run) {
    return base::Fail("压缩失败：{}", run.error().message);
  }
  return output;
}

ffmpeg::Ffmpeg ExtractVideoAudioCommand(const std::string& input, const std::string& output) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(input).AddMap("a").AddAr(16000).AddAc(1).AddCA("libmp3lame").AddFormat("mp3").AddOutput(output);
  return command;
}

base::Status ExtractVideoAudio(const std::string& input, const std::string& output) {
  if (auto run = ExtractVideoAudioCommand(input, output).Run(); !run) {
    return base::Fail("提取音频失败: {}", run.error().message);
  }
  return {};
}

}  // namespace video
