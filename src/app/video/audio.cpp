/*
 * Assembles ffmpeg commands that cut a time range of sound or join several sounds, both as 16-bit
 * mono PCM; the running functions execute what the command builders return, so the arguments exist
 * apart from any run.
 */
#include "app/video/audio.h"

#include <fmt/format.h>

#include "common/ffmpeg/numbers.h"

namespace video {

ffmpeg::Ffmpeg ExtractAudioCommand(const std::string& input, const std::string& output, double start,
                                   double duration) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddSS(ffmpeg::ShortestDecimal(start)).AddInput(input).AddT(duration).AddMap("a");
  command.AddCA("pcm_s16le").AddAr(22050).AddAc(1).AddOutput(output);
  return command;
}

base::Status ExtractAudio(const std::string& input, const std::string& output, double start, double duration) {
  return ExtractAudioCommand(input, output, start, duration).Run();
}

ffmpeg::Ffmpeg MergeAudioCommand(const std::vector<std::string>& inputs, const std::string& output) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  for (const std::string& input : inputs) command.AddInput(input);
  // n must equal the number of inputs added above: three files give "concat=n=3:v=0:a=1[a]", one
  // joined audio stream and no video.
  command.AddFilter(fmt::format("concat=n={}:v=0:a=1[a]", inputs.size()));
  command.AddMap("[a]").AddCA("pcm_s16le").AddAr(22050).AddAc(1).AddOutput(output);
  return command;
}

base::Status MergeAudio(const std::vector<std::string>& inputs, const std::string& output) {
  return MergeAudioCommand(inputs, output).Run();
}

}  // namespace video
