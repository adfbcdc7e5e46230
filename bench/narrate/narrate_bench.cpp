// Narration benchmark, run on demand (not in CI). It generates a 5-minute
// 720p source with sound, 20 spoken segments (espeak-ng) and a music bed,
// then runs the whole assembly of a narrated task once and prints:
//   - the assembly's wall time;
//   - the FFmpeg/ffprobe time inside it: the sum of every run's wall time,
//     and the time during which at least one run was under way;
//   - the application's own overhead: wall time minus that busy time, as a
//     share of the wall time (goal: under 3 %);
//   - the process's peak resident memory, children excluded (goal: under 100 MB).
//
// usage: build/bench/narrate/narrate_bench [WORK_FOLDER]
//        (default: a fresh folder under /tmp)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ffmpeg/runner.h"
#include "ffmpeg/tools.h"
#include "narrate/assembly.h"
#include "types/json.h"
#include "types/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 20;
constexpr double kSourceSeconds = 300;
constexpr double kSegmentSeconds = kSourceSeconds / kSegments;

void Require(const std::string& program, const std::vector<std::string>& args) {
  std::string output;
  auto status = ffmpeg::RunProcess(program, args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) {
    std::fprintf(stderr, "%s failed: %s\n%s\n", program.c_str(), status.error().message.c_str(), output.c_str());
    std::exit(1);
  }
}

void MakeSource(const std::string& path) {
  Require(ffmpeg::ToolPath("ffmpeg"),
          {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=1280x720:rate=30:duration=" + std::to_string(kSourceSeconds), "-f", "lavfi", "-i",
           "sine=frequency=330:sample_rate=44100:duration=" + std::to_string(kSourceSeconds), "-c:v", "libx264",
           "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
}

void MakeMusic(const std::string& path) {
  Require(ffmpeg::ToolPath("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=220:sample_rate=44100:duration=40", "-c:a", "libmp3lame", path});
}

std::string NarrationOf(int index) {
  return "这是第" + std::to_string(index + 1) + "段解说，主角走进了雨夜的小巷，身后的脚步声越来越近。";
}

std::string Subtitle() {
  types::Subtitle style;
  style.FontSize = 48;
  style.Position = "bottom";
  style.Color = "#FFFFFF";
  style.StrokeColor = "#000000";
  style.StrokeWidth = 2;
  style.Blur = 1;
  style.BlurTop = 80;
  style.BlurHeight = 12;
  return nlohmann::json(style).dump();
}

// Every fifth segment plays the source's own sound; the others are narrated.
types::ClipNarrate MakeBundle(const fs::path& work) {
  types::ClipNarrate bundle;
  types::NarrateTask& task = bundle.Task;
  task.ID = 1;
  task.Plan = 1;
  task.Width = 1280;
  task.Height = 720;
  task.LastHandle = 1;
  task.Volume = 100;
  task.Bgm = (work / "bgm.mp3").string();
  task.BgmVolume = 30;
  task.Subtitle = Subtitle();
  task.VoiceDeploy = R"({"volume":100})";
  task.Video.emplace();
  task.Video->Path = (work / "source.mp4").string();
  task.Video->Remarks = "narrate-bench";
  for (int i = 0; i < kSegments; ++i) {
    types::NarrateSegment segment;
    segment.ID = i + 1;
    segment.TaskID = task.ID;
    segment.Start = i * kSegmentSeconds;
    segment.End = (i + 1) * kSegmentSeconds;
    if (i % 5 == 4) {
      segment.OST = 1;
    } else {
      segment.Narration = NarrationOf(i);
      segment.SpeechDir = (work / ("speech_" + std::to_string(i + 1) + ".wav")).string();
    }
    bundle.Segment.push_back(segment);
  }
  return bundle;
}

double Seconds(std::chrono::nanoseconds span) { return std::chrono::duration<double>(span).count(); }

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zentacut-narrate-bench";
  fs::create_directories(work);
  work = fs::canonical(work);
  fs::current_path(work);
  // No desktop notification at the end: it is not what is measured.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);

  std::printf("generating a %.0f s 1280x720 source, %d speech files and music in %s ...\n", kSourceSeconds,
              kSegments, work.c_str());
  std::fflush(stdout);  // before any child process could inherit the buffer
  MakeSource("source.mp4");
  MakeMusic("bgm.mp3");
  types::ClipNarrate bundle = MakeBundle(work);
  for (const types::NarrateSegment& segment : bundle.Segment) {
    if (!segment.SpeechDir.empty()) Require("espeak-ng", {"-v", "cmn", "-w", segment.SpeechDir, segment.Narration});
  }

  const ffmpeg::RunTimes before = ffmpeg::ProcessRunTimes();
  const auto start = Clock::now();
  auto done = narrate::ClipNarrator(std::stop_token(), bundle, {});
  const auto wall = Clock::now() - start;
  const ffmpeg::RunTimes after = ffmpeg::ProcessRunTimes();
  if (!done) {
    std::fprintf(stderr, "assembly failed: %s\n", done.error().message.c_str());
    return 1;
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double wallSeconds = Seconds(wall);
  const double summed = Seconds(after.total - before.total);
  const double busy = Seconds(after.busy - before.busy);
  const double overhead = wallSeconds - busy;
  const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;

  std::printf("segments:                    %d (%d narrated)\n", kSegments, kSegments - kSegments / 5);
  std::printf("assembly wall time:          %.2f s\n", wallSeconds);
  std::printf("FFmpeg runs, summed:         %.2f s\n", summed);
  std::printf("FFmpeg runs, busy time:      %.2f s\n", busy);
  std::printf("application overhead:        %.3f s = %.2f %% of the wall time (goal < 3 %%) %s\n", overhead,
              100 * overhead / wallSeconds, overhead < 0.03 * wallSeconds ? "ok" : "MISSED");
  std::printf("peak resident memory:        %.1f MB, FFmpeg excluded (goal < 100 MB) %s\n", peakMb,
              peakMb < 100 ? "ok" : "MISSED");
  return 0;
}
