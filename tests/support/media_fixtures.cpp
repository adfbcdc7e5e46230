/*
 * Builds small media files by handing argument lists to the real ffmpeg, and measures the loudness
 * of a finished file. The makers put together lavfi source descriptions with the helpers of the
 * unnamed namespace and run them through RunFfmpeg, which turns a failed run into a Status
 * carrying ffmpeg's own output. For burned-in dialogue an ASS script is written first, read by the
 * subtitles filter during the encode and then removed. MaxVolume calls ffmpeg directly, because it
 * needs the log that RunFfmpeg silences.
 */
#include "media_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stop_token>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/ffmpeg/filter_value.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "common/util/files.h"

namespace testsupport {

namespace {

// "-v error" keeps the captured output down to the errors, so that a failure's text stays
// readable, and "-nostdin" stops ffmpeg from reading the test runner's input. The caller's
// arguments follow these global options.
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

std::string AssTime(double seconds) {
  int centis = static_cast<int>(seconds * 100 + 0.5);
  return fmt::format("{}:{:02}:{:02}.{:02}", centis / 360000, centis / 6000 % 60, centis / 100 % 60, centis % 100);
}

// PlayResX and PlayResY equal the picture's size, so font size and margins in the script count in
// picture pixels. Font names and texts go in as they are: a comma in a font name would shift the
// style's fields, and a line break in a text would end its Dialogue line.
std::string AssScript(const std::vector<BurnedLine>& lines) {
  std::string ass = fmt::format(
      "[Script Info]\nScriptType: v4.00+\nPlayResX: {}\nPlayResY: {}\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n",
      kBurnedWidth, kBurnedHeight);
  // One style per font, named by its place.
  std::vector<std::string> fonts;
  for (const BurnedLine& line : lines) {
    if (std::find(fonts.begin(), fonts.end(), line.font) == fonts.end()) fonts.push_back(line.font);
  }
  // Style i belongs to fonts[i], and the Dialogue lines below rely on the same numbering. Three
  // lines in fonts A, B, A give the styles F0 and F1.
  for (size_t i = 0; i < fonts.size(); ++i) {
    ass += fmt::format("Style: F{},{},{},&H00FFFFFF,&H00FFFFFF,&H00101010,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,20,20,{},1\n",
                       i, fonts[i], kBurnedFontSize, kBurnedMarginV);
  }
  ass += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const BurnedLine& line : lines) {
    // Found in every case, since the loop above collected the font of each line; the distance from
    // the start is therefore a valid style number.
    size_t style = std::find(fonts.begin(), fonts.end(), line.font) - fonts.begin();
    // The margins of 0 let the style's own margins apply. The fade is given in milliseconds, and
    // its braces are safe from fmt because they arrive in an argument, not in the format string.
    ass += fmt::format("Dialogue: 0,{},{},F{},,0,0,0,,{}{}\n", AssTime(line.start), AssTime(line.end), style,
                       line.fades ? "{\\fad(500,500)}" : "", line.text);
  }
  return ass;
}

// Two colours turning slowly, all drawn from `seed`: FFmpeg's own choice of
// colours would differ from run to run.
std::string MovingColour(double seconds, uint32_t seed) {
  // One generator serves both lambdas, so each call moves it on. The mask keeps 24 bits, the six
  // hex digits of a colour, and the remainder keeps a coordinate between 0 and size - 1.
  std::mt19937 random(seed);
  auto colour = [&] { return random() & 0xFFFFFF; };
  auto coordinate = [&](int size) { return static_cast<int>(random() % static_cast<uint32_t>(size)); };
  return fmt::format("gradients=s={}x{}:r=25:speed=0.03:d={}:c0=0x{:06x}:c1=0x{:06x}:x0={}:y0={}:x1={}:y1={}",
                     kBurnedWidth, kBurnedHeight, seconds, colour(), colour(), coordinate(kBurnedWidth),
                     coordinate(kBurnedHeight), coordinate(kBurnedWidth), coordinate(kBurnedHeight));
}

}  // namespace

base::Status MakeSubtitledVideo(const std::string& path, const std::vector<BurnedLine>& lines, double seconds,
                                Ground ground, uint32_t seed) {
  // The script lies beside the film only while it is made: under another
  // name than the film's, so that it is never taken for its subtitle file.
  std::string script = path + ".lines.ass";
  if (base::Status written = util::WriteFile(script, std::string_view(AssScript(lines))); !written) return written;
  std::string length = fmt::format("{}", seconds);
  // The grain is made on a picture a quarter the size and scaled up, so
  // that its specks are as coarse as the outline of the lines.
  std::string picture =
      ground == Ground::kGrain ? fmt::format("color=c=0xb4b4b4:s={}x{}:r=25:d={}", kBurnedWidth / 4, kBurnedHeight / 4, length)
      : ground == Ground::kPale
          ? fmt::format("color=c=0xe6e6e6:s={}x{}:r=25:d={}", kBurnedWidth, kBurnedHeight, length)
          : MovingColour(seconds, seed);
  // The trailing comma lets this chain stand directly before the subtitles filter, so the lines
  // are drawn after the scaling and stay sharp and free of grain. The small picture is 213x120, as
  // 854 / 4 rounds down, and is brought back to 854x480 here.
  std::string grain = ground == Ground::kGrain
                          ? fmt::format("noise=alls=24:allf=t:all_seed={},scale={}:{}:flags=bicubic,", seed, kBurnedWidth, kBurnedHeight)
                          : "";
  base::Status made = RunFfmpeg(
      {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "sine=frequency=330:d=" + length, "-vf",
       grain + "subtitles=filename=" + ffmpeg::FilterGraphValue(script),
       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-y", path});
  // Runs whether or not the encode succeeded. The error_code form does not throw on a failed
  // removal, so the result of the encode is what the caller gets.
  std::error_code ignored;
  std::filesystem::remove(script, ignored);
  return made;
}

// ffmpeg applies options to the file named after them, so the inputs come first, then the encoding
// options, then the path. Without audio the fields sampleRate, channels and audioCodec have no
// effect.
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
  // The comparison is case-sensitive, and a name with another ending gets 16-bit PCM. The
  // container itself is left to ffmpeg, which picks it by the extension.
  if (path.ends_with(".mp3")) {
    args.insert(args.end(), {"-c:a", "libmp3lame"});
  } else {
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
  }
  args.insert(args.end(), {"-y", path});
  return RunFfmpeg(args);
}

// "-f h264" sets the output format, so the extension of the path does not matter.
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
  // "-ss" and "-t" stand before "-i" and so limit what is read from the file. The decoded sound
  // goes to the null output: only the filter's report is wanted.
  std::vector<std::string> args = {"-nostdin", "-ss", fmt::format("{}", start), "-t", fmt::format("{}", seconds),
                                   "-i", path, "-af", "volumedetect", "-vn", "-f", "null", "-"};
  std::string output;
  base::Status status =
      ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) return base::Fail("volumedetect: {}: {}", status.error().message, output);
  const std::string key = "max_volume: ";
  size_t at = output.find(key);
  // A range that gives the filter no samples ends here as a failure, not as a very low volume.
  if (at == std::string::npos) return base::Fail("volumedetect found no audio: {}", output);
  // stod stops at the first character that is not part of the number, so "-18.1 dB" gives -18.1.
  return std::stod(output.substr(at + key.size()));
}

}  // namespace testsupport
