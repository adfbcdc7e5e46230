/*
 * Builds FFmpeg command lines that cut a clip, freeze its last frame or join it with speech, and
 * runs them. Functions ending in Command only assemble arguments; their namesakes without that
 * ending run the result under a stop token and log the arguments on failure. Path escaping, band
 * blur and music mixing are produced as filter text.
 */
#include "app/clip/renderer.h"

#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "common/ffmpeg/numbers.h"

namespace clip {

namespace {

constexpr int64_t kCutFrameRate = 30;

bool Present(const std::optional<std::string>& text) { return text && !text->empty(); }

void LogArguments(const ffmpeg::Ffmpeg& command) { spdlog::error("{}", fmt::join(command.Getcommand(), " ")); }

// The search resumes behind the inserted text, since a replacement such as "\:" contains the
// searched ":" and would otherwise be found again without end. `from` must not be empty.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

int64_t WholeMilliseconds(double seconds) { return static_cast<int64_t>(std::trunc(seconds * 1000)); }

void AddCutEncoding(ffmpeg::Ffmpeg& command, const CutEncoding& encoding) {
  command.AddCV(encoding.encoder).AddPreset(encoding.preset).AddR(kCutFrameRate).AddCrf(encoding.crf);
}

}  // namespace

CutEncoding FinalCut(const std::string& encoder) { return {encoder, "slow", 18}; }

std::string EscapeFilterPath(const std::string& path) {
  std::string escaped = ReplaceAll(path, "\\", "/");
  escaped = ReplaceAll(escaped, ":", "\\:");
  escaped = ReplaceAll(escaped, " ", "\\ ");
  // The filter's own option parser would read "name=" as an option name.
  escaped = ReplaceAll(escaped, "=", "\\=");
  // An apostrophe is escaped for the option parser ("\'") and, since the
  // whole value sits in the graph's quotes, that quote is closed around an
  // escaped apostrophe for the graph parser ("'\''").
  return ReplaceAll(escaped, "'", "\\'\\''");
}

// The colon before fontsdir stays unescaped because it separates the two options. C:\a.ass with
// D:\fonts gives ass='C\:/a.ass:fontsdir=D\:/fonts'.
std::string SubtitleFilter(const std::string& script, const std::string& fontsFolder) {
  return fmt::format("ass='{}:fontsdir={}'", EscapeFilterPath(script), EscapeFilterPath(fontsFolder));
}

// Splits the picture, cuts a full-width band out of one copy, blurs it and lays it back at the
// same height. The suffix keeps the labels distinct when several bands share a graph. The last
// chain has no output label.
std::vector<std::string> BandBlurChains(const std::string& input, const std::string& suffix, int64_t top,
                                        int64_t height) {
  return {fmt::format("{}split=2[main{}][tmp{}]", input, suffix, suffix),
          fmt::format("[tmp{}]crop=iw:{}:0:{},{}[fg{}]", suffix, height, top, ffmpeg::BandBoxBlur(height), suffix),
          fmt::format("[main{}][fg{}]overlay=0:{}", suffix, suffix, top)};
}

// The music loops endlessly, so duration=first is what ends the mix, together with the sound of
// input 0. A volume of 30 plays the music at 0.3.
std::vector<std::string> MusicChains(int musicInput, int64_t volume) {
  return {fmt::format("[{}:a]aloop=loop=-1:size=1e+09,volume={}/100,aformat=sample_fmts=s16:sample_rates=22050:"
                      "channel_layouts=mono[bgm]",
                      musicInput, volume),
          "[0:a][bgm]amix=inputs=2:duration=first[aout]"};
}

// Uses the error_code form so that an unreadable working directory falls back to "." instead of
// throwing.
std::string FontsFolder() {
  std::error_code error;
  std::filesystem::path working = std::filesystem::current_path(error);
  if (error) working = ".";
  return (working / "fonts").string();
}

ffmpeg::Ffmpeg ClipVideoClipsCommand(const ClipRequest& request, const CutEncoding& encoding) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(request.Source).AddSS(ffmpeg::ShortestDecimal(request.Start));
  // Each end is cut to whole milliseconds before subtracting: 1.2345 to 3.9999 gives 3999 - 1234 =
  // 2765, a length of 2.765 seconds.
  command.AddT(static_cast<double>(WholeMilliseconds(request.End) - WholeMilliseconds(request.Start)) / 1000);
  AddCutEncoding(command, encoding);
  if (Present(request.Speech)) {
    command.AddMap("-0:a?");
  } else {
    command.AddMap("0:a?").AddCA("aac").AddAr(22050).AddAc(1);
  }
  // A band needs Blur 1 and a non-zero top and height. The blurred picture then comes from the
  // filter's unlabelled output, so 0:v is mapped only in the other branch; mapping both would add
  // the untouched picture as well.
  if (request.Blur == 1 && request.BlurTop != 0 && request.BlurHeight != 0) {
    for (const std::string& chain : BandBlurChains("[0:v]", "", request.BlurTop, request.BlurHeight)) {
      command.AddFilter(chain);
    }
    // A lone negative map selects nothing, so FFmpeg would pick the source
    // sound on its own beside the filter's picture; "-an" keeps it out.
    if (Present(request.Speech)) command.AddAn();
  } else {
    command.AddMap("0:v");
  }
  command.AddOutput(request.Output);
  return command;
}

base::Status ClipVideoClips(std::stop_token stop, const ClipRequest& request, const CutEncoding& encoding) {
  ffmpeg::Ffmpeg command = ClipVideoClipsCommand(request, encoding);
  base::Status run = command.RunWithContext(stop);
  if (!run) LogArguments(command);
  return run;
}

// tpad repeats the last frame for `extra` seconds, written with three decimals, so 1.23456 becomes
// 1.235. It changes only the picture, which must be encoded again; the sound is copied and not
// lengthened.
ffmpeg::Ffmpeg ExtendVideoLastFrameCommand(const std::string& input, const std::string& output,
                                           const CutEncoding& encoding, double extra) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(input).AddFilter(fmt::format("tpad=stop_mode=clone:stop_duration={:.3f}", extra));
  AddCutEncoding(command, encoding);
  command.AddCA("copy");
  command.AddOutput(output);
  return command;
}

base::Status ExtendVideoLastFrame(std::stop_token stop, const std::string& input, const std::string& output,
                                  const CutEncoding& encoding, double extra) {
  ffmpeg::Ffmpeg command = ExtendVideoLastFrameCommand(input, output, encoding, extra);
  spdlog::info("{}", fmt::join(command.Getcommand(), " "));
  if (auto run = command.RunWithContext(stop); !run) {
    LogArguments(command);
    return base::Fail("定格延长视频失败: {}", run.error().message);
  }
  return {};
}

// With speech, the video's own sound is left out and the output ends with the shorter input; a
// volume of 150 becomes a factor of 1.5. Without speech, volume is ignored and the "?" lets a
// silent video through. The picture is copied, not encoded again.
ffmpeg::Ffmpeg MergeVideoAndAudioCommand(const std::string& video, const std::optional<std::string>& speech,
                                         const std::string& output, int64_t volume) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(video);
  if (Present(speech)) {
    command.AddInput(*speech).AddMap("1:a").AddShortest();
    if (volume != 100) command.AddFilterA(fmt::format("volume={}/100", volume));
  } else {
    command.AddMap("0:a?");
  }
  command.AddCA("aac").AddAr(22050).AddAc(1).AddMap("0:v").AddCV("copy").AddOutput(output);
  return command;
}

base::Status MergeVideoAndAudio(std::stop_token stop, const std::string& video,
                                const std::optional<std::string>& speech, const std::string& output, int64_t volume) {
  ffmpeg::Ffmpeg command = MergeVideoAndAudioCommand(video, speech, output, volume);
  base::Status run = command.RunWithContext(stop);
  if (!run) LogArguments(command);
  return run;
}

}  // namespace clip
