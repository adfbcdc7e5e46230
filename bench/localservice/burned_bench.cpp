// Reading burned-in subtitles against decoding the film: a generated
// 10-minute 1080p film with a new line every 3 seconds is analysed whole
// (shots, loudness, subtitles) and decoded once plainly in the same run, and
// the lines read are compared with those burned in.
//
//   ninja -C build burned_bench && build/bench/localservice/burned_bench [folder]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/ffmpeg/runner.h"
#include "common/util/files.h"
#include "service/analysis/analysis.h"
#include "service/analysis/burned.h"

namespace analysis = localservice::analysis;

namespace {

constexpr int kSeconds = 600;
constexpr double kEvery = 3;

const std::vector<std::string> kSentences = {
    "今天晚上我们一起去吃饭吧", "你知道他为什么没有来吗", "我已经等了整整三个小时", "这件事情你不要告诉别人",
    "明天早上八点在门口见面", "谢谢你一直陪在我身边",   "我们的时间已经不多了",   "他说的话你都相信吗",
    "从今以后我不会再离开",   "这是我最后一次求你",     "快走吧再不走就来不及了", "一切都会好起来的",
};

std::string AssTime(double seconds) {
  int centis = static_cast<int>(seconds * 100 + 0.5);
  return fmt::format("{}:{:02}:{:02}.{:02}", centis / 360000, centis / 6000 % 60, centis / 100 % 60, centis % 100);
}

bool Run(std::vector<std::string> args) {
  std::string output;
  base::Status status = ffmpeg::RunProcess("ffmpeg", args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) std::fprintf(stderr, "ffmpeg: %s\n%s\n", status.error().message.c_str(), output.c_str());
  return static_cast<bool>(status);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "burned_bench";
  std::filesystem::create_directories(folder);
  std::string film = (folder / "film.mp4").string(), ass = (folder / "lines.ass").string();
  std::vector<std::string> truth;
  if (!std::filesystem::exists(film)) {
    std::string text =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
        "MarginL, MarginR, MarginV, Encoding\n"
        "Style: A,WenQuanYi Zen Hei,64,&H00FFFFFF,&H00FFFFFF,&H00101010,&H00000000,0,0,0,0,100,100,0,0,1,3,0,2,40,"
        "40,60,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i * kEvery < kSeconds; ++i) {
      text += fmt::format("Dialogue: 0,{},{},A,,0,0,0,,{}\n", AssTime(i * kEvery + 0.3), AssTime(i * kEvery + 2.7),
                          kSentences[i % kSentences.size()]);
    }
    if (!util::WriteFile(ass, std::string_view(text))) return 1;
    // The picture is made small and scaled up, which costs little: moving
    // colour under a coarse grain, so the decode has real work and the text
    // sits on a busy ground. Only the lines are drawn at full size.
    std::printf("making the film...\n");
    if (!Run({"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              fmt::format("gradients=s=480x270:r=25:speed=0.02:d={}", kSeconds), "-f", "lavfi", "-i",
              fmt::format("sine=frequency=330:d={}", kSeconds), "-vf",
              "noise=alls=24,scale=1920:1080:flags=bicubic,subtitles=" + ass, "-c:v", "libx264", "-preset",
              "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", film})) {
      return 1;
    }
  }
  for (int i = 0; i * kEvery < kSeconds; ++i) truth.push_back(kSentences[i % kSentences.size()]);

  auto started = std::chrono::steady_clock::now();
  if (!Run({"-v", "error", "-nostdin", "-i", film, "-f", "null", "-"})) return 1;
  double plain = Seconds(started);

  started = std::chrono::steady_clock::now();
  auto result = analysis::Analyse(film, std::stop_token());
  double whole = Seconds(started);
  if (!result) {
    std::fprintf(stderr, "analysis failed: %s\n", result.error().message.c_str());
    return 1;
  }
  // Each burned line against the read line that overlaps its middle.
  size_t wrong = 0, all = 0, missed = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    double middle = i * kEvery + 1.5;
    const analysis::DialogueLine* found = nullptr;
    for (const auto& line : result->lines) {
      if (line.start <= middle && line.end >= middle) found = &line;
    }
    if (!found) ++missed;
    wrong += analysis::EditDistance(found ? found->text : "", truth[i]);
    all += analysis::EditDistance("", truth[i]);
  }
  std::printf("plain decode %.1f s, whole analysis %.1f s, ratio %.2f (goal at most 1.5)\n", plain, whole,
              whole / plain);
  std::printf("lines burned %zu, read %zu, missed %zu, character error rate %.2f %%\n", truth.size(),
              result->lines.size(), missed, 100.0 * static_cast<double>(wrong) / static_cast<double>(all));
  if (result->band) {
    std::printf("band %.3f to %.3f of %lld px, confidence %.2f\n", result->band->top, result->band->bottom,
                static_cast<long long>(result->band->height), result->band->confidence);
  }
  return 0;
}
