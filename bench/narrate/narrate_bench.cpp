// Narration benchmark, run on demand (not in CI). It generates a 720p source
// with sound (5 minutes by default, a key frame every second for quick seeks), spoken segments (espeak-ng, 20 by
// default) and a music bed, then renders the narrated video twice, and
// prints:
//   - the render's wall time, with the FFmpeg/ffprobe time inside it and the
//     application's own overhead (goal: under 3 % of the wall time);
//   - the old render's wall time: the same stages with every cut encoded
//     lossily, as an editor draft's cuts still are, and then encoded again by
//     the join;
//   - one encode of the finished video with the same settings, and the ratio
//     render / single encode (goal: at most 1.3);
//   - the peak disk use of the working files under "temp" for both renders;
//   - the peak resident memory of the largest FFmpeg run of each render;
//   - SSIM of 50 sampled frames of each finished video against the source
//     frames they show, mean and minimum (the render must not be worse);
//   - the process's peak resident memory, children excluded (goal: under 100 MB).
//
// Every source frame carries its number as a strip of 16 black or white
// blocks in its top left corner, so that a frame of the finished video tells
// which source frame it shows. SSIM is taken over the top three quarters of
// the frame, above the blurred band and the subtitles.
//
// usage: build/bench/narrate/narrate_bench [--seconds S] [--segments N] [WORK_FOLDER]
//        (defaults: 300 s, 20 segments, a fresh folder under /tmp)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/clip/renderer.h"
#include "app/duration/probe.h"
#include "common/ffmpeg/concat.h"
#include "common/ffmpeg/ffmpeg.h"
#include "common/ffmpeg/local_input.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "app/narrate/assembly.h"
#include "app/narrate/audio_duration.h"
#include "app/narrate/segment_clip.h"
#include "app/narrate/segment_request.h"
#include "app/narrate/subtitle_script.h"
#include "app/narrate/timing.h"
#include "app/types/json.h"
#include "app/types/records.h"
#include "common/util/files.h"
#include "common/util/json_fields.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrameRate = 30;
constexpr const char* kEncoder = "libx264";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;  // yuv420p
constexpr int kCodeBits = 16;
constexpr int kCodeBlock = 16;  // pixels per side of one block of the frame-number strip
constexpr int kSamples = 50;
constexpr int kLowestVolume = 30;

struct Options {
  double sourceSeconds = 300;
  int segments = 20;
  fs::path work = fs::temp_directory_path() / "zentacut-narrate-bench";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      options.sourceSeconds = std::atof(argv[++i]);
    } else if (arg == "--segments" && i + 1 < argc) {
      options.segments = std::atoi(argv[++i]);
    } else {
      options.work = arg;
    }
  }
  if (options.sourceSeconds < 1 || options.segments < 1) {
    std::fprintf(stderr, "usage: narrate_bench [--seconds S>=1] [--segments N>=1] [WORK_FOLDER]\n");
    std::exit(2);
  }
  return options;
}

std::string RunOrExit(const std::string& program, const std::vector<std::string>& args) {
  std::string output;
  auto status = ffmpeg::RunProcess(program, args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) {
    std::fprintf(stderr, "%s failed: %s\n%s\n", program.c_str(), status.error().message.c_str(), output.c_str());
    std::exit(1);
  }
  return output;
}

std::string Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-nostdin", "-y"});
  return RunOrExit(ffmpeg::ToolPath("ffmpeg"), args);
}

// The test pattern with the frame-number strip laid over its top left corner.
void MakeSource(const std::string& path, double seconds) {
  std::string length = fmt::format("{}", seconds);
  std::string graph = fmt::format(
      "testsrc2=size={4}x{5}:rate={0}:duration={1}[bg];"
      "color=c=black:size={2}x{3}:rate={0}:duration={1},format=yuv420p,"
      "geq=lum='255*mod(floor(N/pow(2,floor(X/{3}))),2)':cb=128:cr=128[code];"
      "[bg][code]overlay=0:0",
      kFrameRate, length, kCodeBits * kCodeBlock, kCodeBlock, kWidth, kHeight);
  Ffmpeg({"-v", "error", "-filter_complex", graph, "-f", "lavfi", "-i",
          "sine=frequency=330:sample_rate=44100:duration=" + length, "-c:v", "libx264", "-preset", "veryfast",
          "-pix_fmt", "yuv420p", "-g", std::to_string(kFrameRate), "-c:a", "aac", "-shortest", path});
}

void MakeMusic(const std::string& path) {
  Ffmpeg({"-v", "error", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=40", "-c:a",
          "libmp3lame", path});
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
types::ClipNarrate MakeBundle(const fs::path& work, const Options& options) {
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
  const double segmentSeconds = options.sourceSeconds / options.segments;
  for (int i = 0; i < options.segments; ++i) {
    types::NarrateSegment segment;
    segment.ID = i + 1;
    segment.TaskID = task.ID;
    segment.Start = i * segmentSeconds;
    segment.End = (i + 1) * segmentSeconds;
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

// Samples every 100 ms the size of every file under a folder and the peak
// resident memory of this process's FFmpeg children, keeping the peaks.
class Peaks {
 public:
  explicit Peaks(fs::path folder)
      : sampler_([this, folder = std::move(folder)](std::stop_token stop) {
          while (!stop.stop_requested()) {
            disk_ = std::max(disk_.load(), SizeOf(folder));
            ffmpegMemory_ = std::max(ffmpegMemory_.load(), ChildPeakMemory());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}

  // The peak disk use and the peak FFmpeg memory, in bytes.
  std::pair<uintmax_t, uintmax_t> Stop() {
    sampler_.request_stop();
    sampler_.join();
    return {disk_, ffmpegMemory_};
  }

 private:
  static uintmax_t SizeOf(const fs::path& folder) {
    uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      // A file may vanish between listing and sizing; it then counts nothing.
      std::error_code gone;
      const uintmax_t size = it->is_regular_file(gone) ? it->file_size(gone) : 0;
      if (!gone) total += size;
    }
    return total;
  }

  // The largest "VmHWM" (peak resident set) among the running "ffmpeg"
  // children of this process.
  static uintmax_t ChildPeakMemory() {
    uintmax_t peak = 0;
    const std::string parent = std::to_string(getpid());
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
      std::ifstream stat(it->path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (comm) state ppid ...": comm may hold spaces, so read after ")".
      const size_t close = line.rfind(')');
      if (close == std::string::npos || line.find("(ffmpeg)") == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      std::string ppid;
      rest >> state >> ppid;
      if (ppid != parent) continue;
      std::ifstream status(it->path() / "status");
      for (std::string field; std::getline(status, field);) {
        if (field.starts_with("VmHWM:")) peak = std::max<uintmax_t>(peak, std::stoull(field.substr(6)) * 1024);
      }
    }
    return peak;
  }

  std::atomic<uintmax_t> disk_{0};
  std::atomic<uintmax_t> ffmpegMemory_{0};
  std::jthread sampler_;
};

// CPU time of the finished child processes (FFmpeg, ffprobe), user and
// system together: unlike wall time, it does not depend on what else runs
// on the machine.
double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](timeval time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Render {
  double wall = 0;
  double cpu = 0;
  double ffmpegSummed = 0;
  double ffmpegBusy = 0;
  uintmax_t diskPeak = 0;
  uintmax_t ffmpegMemoryPeak = 0;
  fs::path video;
};

// Times `render`, watching "temp"; the finished video is moved to `keepAs`.
template <typename Run>
Render Measure(const fs::path& work, const fs::path& keepAs, Run render) {
  fs::create_directories(work / "temp");
  Peaks peaks(work / "temp");
  const ffmpeg::RunTimes before = ffmpeg::ProcessRunTimes();
  const double cpuBefore = ChildCpuSeconds();
  const auto start = Clock::now();
  base::Result<std::string> output = render();
  const auto wall = Clock::now() - start;
  const ffmpeg::RunTimes after = ffmpeg::ProcessRunTimes();
  const auto [disk, ffmpegMemory] = peaks.Stop();
  Render result{Seconds(wall),
                ChildCpuSeconds() - cpuBefore,
                Seconds(after.total - before.total),
                Seconds(after.busy - before.busy),
                disk,
                ffmpegMemory,
                keepAs};
  if (!output) {
    std::fprintf(stderr, "render failed: %s\n", output.error().message.c_str());
    std::exit(1);
  }
  fs::rename(*output, keepAs);
  return result;
}

// The render of today: the task driver's entry point.
base::Result<std::string> RenderNow(types::ClipNarrate bundle) {
  std::string output;
  narrate::Reporter keepPath = [&](int64_t, const std::string&, const std::string&,
                                   const std::optional<std::string>& path) {
    if (path) output = *path;
  };
  if (auto done = narrate::ClipNarrator(std::stop_token(), bundle, keepPath); !done) return base::Fail(done.error());
  return output;
}

// The old render's join: the cuts through a concat list, the looping music
// mixed in and the subtitles burned, all encoded once more.
base::Status JoinTwoPass(const std::vector<std::string>& cuts, const std::string& output, const std::string& music,
                         int64_t volume, const std::string& script) {
  const std::string list = (fs::current_path() / "temp" / "old_render.txt").string();
  if (auto written = ffmpeg::WriteConcatList(list, cuts); !written) return base::Fail(written.error());
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddConcatFile(list).AddAvoidNegative("make_zero").AddInput(music);
  for (const std::string& chain : clip::MusicChains(1, volume)) command.AddFilter(chain);
  std::string video = "0:v";
  if (!script.empty()) {
    command.AddFilter("[0:v]" + clip::SubtitleFilter(script, clip::FontsFolder()) + "[vs]");
    video = "[vs]";
  }
  command.AddCV(kEncoder).AddPreset("slow").AddCrf(18).AddR(kFrameRate).AddCA("aac").AddAr(22050).AddAc(1);
  command.AddMap(video).AddMap("[aout]").AddOutput(output);
  base::Status run = command.Run();
  fs::remove(list);
  return run;
}

// The render before the single lossy pass: the stages of the assembly, with
// the cuts encoded lossily (as an editor draft's cuts are) and joined by the
// same final encode.
base::Result<std::string> RenderOld(types::ClipNarrate bundle) {
  types::NarrateTask& task = bundle.Task;
  auto info = duration::GetVideoInfo(task.Video->Path);
  if (!info) return base::Fail(info.error());
  info->TargetW = task.Width;
  info->TargetH = task.Height;
  std::vector<types::NarrateSegment>& segments = bundle.Segment;
  if (auto measured = narrate::GetAudioDuration(segments); !measured) return base::Fail(measured.error());
  narrate::ParseStartAndEndTime(segments, task.LastHandle, info->D);
  auto style = util::Decode<types::Subtitle>(task.Subtitle);
  if (!style) return base::Fail(style.error());
  auto script = narrate::GenSubTitle(bundle, segments, *style, *info);
  if (!script) return base::Fail(script.error());
  task.Volume = std::max(task.Volume, kLowestVolume);

  const int target = task.Target;
  task.Target = contract::kTargetDraft;
  if (auto cut = narrate::ProcessSegment(std::stop_token(), bundle, segments, *style, *info, clip::FinalCut(kEncoder)); !cut) {
    return base::Fail(cut.error());
  }
  task.Target = target;

  // The join of that time: the cuts through a concat list, the music mixed
  // in and the subtitles burned, encoded once more.
  std::vector<std::string> cuts;
  for (const types::NarrateSegment& segment : segments) {
    if (!segment.TempPath.empty()) cuts.push_back(segment.TempPath);
  }
  const std::string output = (fs::current_path() / "temp" / "old_render.mp4").string();
  std::string burned = style->Position == "nosubtitle" ? std::string() : *script;
  base::Status joined = JoinTwoPass(cuts, output, ffmpeg::LocalInput(task.Bgm), task.BgmVolume, burned);
  for (const std::string& cut : cuts) fs::remove(cut);
  fs::remove(*script);
  if (!joined) return base::Fail(joined.error());
  return output;
}

// One encode of the finished video with the final pass's settings.
Render SingleEncode(const fs::path& video, const fs::path& output) {
  const double cpuBefore = ChildCpuSeconds();
  const auto start = Clock::now();
  Ffmpeg({"-v", "error", "-i", video.string(), "-c:v", kEncoder, "-preset", "slow", "-c:a",
          "aac", "-ar", "22050", "-ac", "1", "-r", std::to_string(kFrameRate), "-crf", "18", output.string()});
  return Render{.wall = Seconds(Clock::now() - start), .cpu = ChildCpuSeconds() - cpuBefore, .video = output};
}

// Decoded pictures (yuv420p) of `video` with the given frame numbers, in
// their order in the video; one decoding pass.
std::vector<std::string> SelectFrames(const fs::path& video, const std::set<int>& numbers) {
  std::string picked;
  for (int number : numbers) picked += fmt::format("{}eq(n,{})", picked.empty() ? "" : "+", number);
  std::string raw = Ffmpeg({"-v", "error", "-i", video.string(), "-an", "-vf",
                            fmt::format("select='{}',format=yuv420p", picked), "-fps_mode", "passthrough", "-f",
                            "rawvideo", "-"});
  std::vector<std::string> frames;
  for (size_t at = 0; at + kFrameBytes <= raw.size(); at += kFrameBytes) frames.push_back(raw.substr(at, kFrameBytes));
  return frames;
}

// The number that a picture's strip carries.
int FrameNumber(const std::string& frame) {
  int number = 0;
  for (int bit = 0; bit < kCodeBits; ++bit) {
    const size_t centre = static_cast<size_t>(kCodeBlock / 2) * kWidth + bit * kCodeBlock + kCodeBlock / 2;
    if (static_cast<unsigned char>(frame[centre]) > 128) number |= 1 << bit;
  }
  return number;
}

// SSIM ("All") of each pair of pictures, over the top three quarters.
std::vector<double> Ssim(const std::string& pictures, const std::string& references) {
  const std::string size = fmt::format("{}x{}", kWidth, kHeight);
  util::WriteFile("ssim_a.yuv", std::string_view(pictures));
  util::WriteFile("ssim_b.yuv", std::string_view(references));
  Ffmpeg({"-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", "ssim_a.yuv", "-f", "rawvideo",
          "-pix_fmt", "yuv420p", "-s", size, "-i", "ssim_b.yuv", "-lavfi",
          "[0:v]crop=iw:ih*3/4:0:0[a];[1:v]crop=iw:ih*3/4:0:0[b];[a][b]ssim=stats_file=ssim.log", "-f", "null",
          "-"});
  std::vector<double> values;
  std::ifstream log("ssim.log");
  for (std::string line; std::getline(log, line);) {
    const size_t all = line.find("All:");
    double value = 0;
    if (all != std::string::npos) std::from_chars(line.data() + all + 4, line.data() + line.size(), value);
    values.push_back(value);
  }
  for (const char* file : {"ssim_a.yuv", "ssim_b.yuv", "ssim.log"}) fs::remove(file);
  return values;
}

struct Quality {
  double mean = 0;
  double minimum = 1;
};

// Takes evenly spaced pictures of the video, reads which source frame each
// shows, and compares each with that source frame.
Quality CompareWithSource(const fs::path& video, const fs::path& source) {
  auto length = duration::GetVideoDuration(video.string());
  if (!length) {
    std::fprintf(stderr, "cannot read %s: %s\n", video.c_str(), length.error().message.c_str());
    std::exit(1);
  }
  const int frames = static_cast<int>(*length * kFrameRate);
  std::set<int> samples;
  for (int i = 0; i < kSamples; ++i) samples.insert(static_cast<int>((i + 0.5) * frames / kSamples));
  std::vector<std::string> pictures = SelectFrames(video, samples);

  std::set<int> shown;
  for (const std::string& picture : pictures) shown.insert(FrameNumber(picture));
  std::map<int, std::string> references;
  for (const std::string& frame : SelectFrames(source, shown)) references[FrameNumber(frame)] = frame;

  std::string left;
  std::string right;
  for (const std::string& picture : pictures) {
    auto reference = references.find(FrameNumber(picture));
    if (reference == references.end()) {
      std::fprintf(stderr, "%s shows a frame the source does not have\n", video.c_str());
      std::exit(1);
    }
    left += picture;
    right += reference->second;
  }
  std::vector<double> values = Ssim(left, right);
  if (values.size() != pictures.size() || values.empty()) {
    std::fprintf(stderr, "SSIM of %s: %zu values for %zu pictures\n", video.c_str(), values.size(), pictures.size());
    std::exit(1);
  }
  Quality quality;
  for (double value : values) {
    quality.mean += value;
    quality.minimum = std::min(quality.minimum, value);
  }
  quality.mean /= static_cast<double>(values.size());
  return quality;
}

double Megabytes(uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  fs::path work = options.work;
  fs::create_directories(work);
  work = fs::canonical(work);
  fs::current_path(work);
  // No desktop notification at the end: it is not what is measured.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);

  std::printf("generating a %g s 1280x720 source, %d segments and music in %s ...\n", options.sourceSeconds,
              options.segments, work.c_str());
  std::fflush(stdout);  // before any child process could inherit the buffer
  MakeSource("source.mp4", options.sourceSeconds);
  MakeMusic("bgm.mp3");
  const types::ClipNarrate bundle = MakeBundle(work, options);
  for (const types::NarrateSegment& segment : bundle.Segment) {
    if (!segment.SpeechDir.empty()) RunOrExit("espeak-ng", {"-v", "cmn", "-w", segment.SpeechDir, segment.Narration});
  }
  fs::remove_all(work / "temp");
  fs::remove_all(work / "output");

  std::printf("rendering ...\n");
  std::fflush(stdout);
  const Render now = Measure(work, work / "render.mp4", [&] { return RenderNow(bundle); });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("rendering the old way ...\n");
  std::fflush(stdout);
  const Render old = Measure(work, work / "render_old.mp4", [&] { return RenderOld(bundle); });
  std::printf("encoding the finished video once ...\n");
  std::fflush(stdout);
  const Render single = SingleEncode(now.video, work / "single.mp4");
  std::printf("comparing %d frames of each with the source ...\n", kSamples);
  std::fflush(stdout);
  const Quality nowQuality = CompareWithSource(now.video, work / "source.mp4");
  const Quality oldQuality = CompareWithSource(old.video, work / "source.mp4");

  const double overhead = now.wall - now.ffmpegBusy;
  const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const double ratio = now.wall / single.wall;
  auto length = duration::GetVideoDuration(now.video.string());

  std::printf("segments:                    %d (%d narrated), finished video %.1f s\n", options.segments,
              options.segments - options.segments / 5, length.value_or(0));
  std::printf("render wall time:            %.2f s (FFmpeg CPU time %.2f s)\n", now.wall, now.cpu);
  std::printf("  FFmpeg runs, summed:       %.2f s\n", now.ffmpegSummed);
  std::printf("  FFmpeg runs, busy time:    %.2f s\n", now.ffmpegBusy);
  std::printf("  application overhead:      %.3f s = %.2f %% of the wall time (goal < 3 %%) %s\n", overhead,
              100 * overhead / now.wall, overhead < 0.03 * now.wall ? "ok" : "MISSED");
  std::printf("old render wall time:        %.2f s (FFmpeg CPU time %.2f s), %.2fx the render\n", old.wall, old.cpu,
              old.wall / now.wall);
  std::printf("single encode of the video:  %.2f s (FFmpeg CPU time %.2f s)\n", single.wall, single.cpu);
  std::printf("render / single encode:      %.2f wall (goal <= 1.3) %s; %.2f CPU; old render %.2f wall, %.2f CPU\n",
              ratio, ratio <= 1.3 ? "ok" : "MISSED", now.cpu / single.cpu, old.wall / single.wall,
              old.cpu / single.cpu);
  std::printf("peak disk use under temp:    %.1f MB (old render: %.1f MB)\n", Megabytes(now.diskPeak),
              Megabytes(old.diskPeak));
  std::printf("peak FFmpeg memory:          %.1f MB (old render: %.1f MB), largest single run\n",
              Megabytes(now.ffmpegMemoryPeak), Megabytes(old.ffmpegMemoryPeak));
  std::printf("SSIM vs source, render:      mean %.5f, min %.5f (%d frames)\n", nowQuality.mean,
              nowQuality.minimum, kSamples);
  std::printf("SSIM vs source, old render:  mean %.5f, min %.5f (%d frames)\n", oldQuality.mean,
              oldQuality.minimum, kSamples);
  const bool notWorse = nowQuality.mean >= oldQuality.mean && nowQuality.minimum >= oldQuality.minimum;
  std::printf("render quality not worse:    %s\n", notWorse ? "ok" : "MISSED");
  std::printf("peak resident memory:        %.1f MB, FFmpeg excluded (goal < 100 MB) %s\n", peakMb,
              peakMb < 100 ? "ok" : "MISSED");
  return 0;
}
