/*
 * Prepares a video for submission with two ffmpeg runs: one writes small silent picture pieces,
 * the other the whole sound as a mono MP3. Both can be stopped and can report progress, and each
 * puts its own prefix on an error.
 */
#include "app/video/compress.h"

#include "common/ffmpeg/numbers.h"
#include "common/ffmpeg/tools.h"

namespace video {

namespace {

// libx264's preset for the submission's pieces. At 3 frames per second and
// 500 kbit/s "superfast" costs half of "fast" for an SSIM lower by about
// 0.002; other encoders keep "fast", which they all know.
std::string PiecePreset(const std::string& encoder) { return encoder == "libx264" ? "superfast" : "fast"; }

}  // namespace

ffmpeg::Ffmpeg CompressPiecesCommand(const PieceRun& run) {
  const std::string piece = ffmpeg::ShortestDecimal(run.pieceSeconds);
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  if (run.start > 0) command.AddSS(ffmpeg::ShortestDecimal(run.start));
  // Frames that no other frame refers to are not decoded; this saves work, as just 3 frames per
  // second are kept.
  command.AddInput(run.input, {"-skip_frame:v", "noref"}).AddT(run.seconds).AddAn().AddMap("0:v");
  command.AddCV(run.encoder).AddPreset(PiecePreset(run.encoder)).AddBv("500k").AddR(3);
  // The segment muxer cuts at key frames, so one is forced at every piece boundary: with pieces of
  // 10 s, at 0, 10, 20 and so on. Both options must use the same length.
  command.AddOption("-force_key_frames", "expr:gte(t,n_forced*" + piece + ")");
  command.AddFormat("segment").AddOption("-segment_time", piece).AddOption("-segment_format", "mp4");
  // Lets a run that begins partway number its files from firstPiece instead of 0.
  command.AddOption("-segment_start_number", std::to_string(run.firstPiece));
  command.AddOption("-reset_timestamps", "1").AddOutput(run.pattern);
  return command;
}

base::Status CompressPieces(const PieceRun& run, std::stop_token stop, const std::function<void(double)>& onTime) {
  if (auto ran = CompressPiecesCommand(run).RunWithProgress(stop, onTime); !ran) {
    return base::Fail("压缩失败：{}", ran.error().message);
  }
  return {};
}

ffmpeg::Ffmpeg ExtractVideoAudioCommand(const std::string& input, const std::string& output) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(input).AddMap("a").AddAr(16000).AddAc(1).AddCA("libmp3lame").AddFormat("mp3").AddOutput(output);
  return command;
}

base::Status ExtractVideoAudio(const std::string& input, const std::string& output, std::stop_token stop,
                               const std::function<void(double)>& onTime) {
  ffmpeg::Ffmpeg command = ExtractVideoAudioCommand(input, output);
  // Without a callback the plain run is used; the stop token reaches ffmpeg either way.
  if (auto run = onTime ? command.RunWithProgress(stop, onTime) : command.RunWithContext(stop); !run) {
    return base::Fail("提取音频失败: {}", run.error().message);
  }
  return {};
}

}  // namespace video
