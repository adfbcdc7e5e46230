#include "media_fixtures.h"

#include <stop_token>
#include <vector>

#include <fmt/format.h>

#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"

namespace testsupport {

namespace {

base::Status RunFfmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-v", "error", "-nostdin"};
  all.insert(all.end(), args.begin(), args.end());
  std::string output;
  base::Status status =
      ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), all, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) return base::Fail("fixture: {}: {}", status.error().message, output);
  return {};
}

std::string Picture(int width, int height, int rate, double seconds) {
  return fmt::format("testsrc=size={}x{}:rate={}:duration={}", width, height, rate, seconds);
}

std::string Tone(int sampleRate, double seconds) {
  return fmt::format("sine=frequency=440:sample_rate={}:duration={}", sampleRate, seconds);
}

}  // namespace

base::Status MakeVideo(const std::string& path, const FixtureVideo& video) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", Picture(video.width, video.height, video.rate, video.seconds)};
  if (video.audio) args.insert(args.end(), {"-f", "lavfi", "-i", Tone(video.sampleRate, video.seconds)});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (video.audio) {
    args.insert(args.end(), {"-c:a", video.audioCodec, "-ac", std::to_string(video.channels), "-ar",
                             std::to_string(video.sampleRate)});
  }
  args.insert(args.end(), {"-y", path});
  return RunFfmpeg(args);
}

base::Status MakeAudio(const std::string& path, double seconds, int sampleRate) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", Tone(sampleRate, seconds)};
  if (path.ends_with(".mp3")) {
    args.insert(args.end(), {"-c:a", "libmp3lame"});
  } else {
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
  }
  args.insert(args.end(), {"-y", path});
  return RunFfmpeg(args);
}

base::Status MakeRawStream(const std::string& path, double seconds) {
  return RunFfmpeg({"-f", "lavfi", "-i", Picture(160, 120, 25, seconds), "-c:v", "libx264", "-preset", "ultrafast",
                    "-f", "h264", "-y", path});
}

base::Status MakeLiveMatroska(const std::string& path, double seconds) {
  return RunFfmpeg({"-f", "lavfi", "-i", Picture(160, 120, 25, seconds), "-f", "lavfi", "-i", Tone(44100, seconds),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-live", "1", "-f", "matroska", "-y",
                    path});
}

base::Result<double> MaxVolume(const std::string& path, double start, double seconds) {
  std::vector<std::string> args = {"-nostdin", "-ss", fmt::format("{}", start), "-t", fmt::format("{}", seconds),
                                   "-i", path, "-af", "volumedetect", "-vn", "-f", "null", "-"};
  std::string output;
  base::Status status =
      ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) return base::Fail("volumedetect: {}: {}", status.error().message, output);
  const std::string key = "max_volume: ";
  size_t at = output.find(key);
  if (at == std::string::npos) return base::Fail("volumedetect found no audio: {}", output);
  return std::stod(output.substr(at + key.size()));
}

}  // namespace testsupport
