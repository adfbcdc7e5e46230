// The submission of a film, run on demand (not in CI): Core.ParseVideo on a
// generated 6-minute 1080p film with sound, its pieces and sound uploaded to
// a stand-in service on loopback, against `ffmpeg -i film -f null -` of the
// same film in the same run (measured before and after the submission; the
// mean is the baseline). Prints the ratio, each stage's wall time from the
// "parseVideo" events, how many progress reports came, and each picture
// piece's SSIM against the source at the same times.
//
// usage: ninja -C build submit_bench && build/bench/submit/submit_bench [--seconds S] [WORK_FOLDER]
//        (default: a folder under /tmp; its film is kept for the next run)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/core/core.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "app/shell/context.h"
#include "support/fake_service.h"
#include "support/recording_shell.h"
#include "common/util/token.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;
using testsupport::RecordedRequest;

constexpr const char* kStorePrefix = "https://store/";
constexpr double kPieceSeconds = 180;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "submit_bench: %s\n", why.c_str());
  std::exit(1);
}

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

std::string Run(const std::vector<std::string>& args) {
  std::string output;
  auto ran = ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!ran) Die(ran.error().message + ": " + output);
  return output;
}

// A film with shot changes every few seconds: the moving pattern, tinted and
// inverted in turns, with a tone as its sound.
void MakeFilm(const fs::path& film, int seconds) {
  std::string length = std::to_string(seconds);
  Run({"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=" + length,
       "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=" + length, "-vf",
       "hue=h=t*40:enable='lt(mod(t\\,7)\\,3)',negate=enable='gte(mod(t\\,11)\\,6)'", "-c:v", "libx264", "-preset",
       "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", film.string()});
}

// Wall time, and the processor time of the child processes that ended
// meanwhile (user and system; a loaded machine stretches the first, hardly
// the second).
struct Cost {
  double wall = 0;
  double cpu = 0;
};

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Work>
Cost Measure(Work work) {
  auto start = Clock::now();
  double cpu = ChildrenCpuSeconds();
  work();
  return {Seconds(Clock::now() - start), ChildrenCpuSeconds() - cpu};
}

Cost Decode(const fs::path& film) {
  return Measure([&] { Run({"-nostdin", "-v", "error", "-i", film.string(), "-f", "null", "-"}); });
}

// The mean SSIM of a piece against the source's frames at the same times.
double PieceSsim(const fs::path& piece, const fs::path& film, double start) {
  std::string output = Run({"-nostdin", "-i", piece.string(), "-ss", fmt::format("{}", start), "-t",
                            fmt::format("{}", kPieceSeconds), "-i", film.string(), "-lavfi",
                            "[1:v]fps=3[ref];[0:v][ref]ssim", "-f", "null", "-"});
  size_t at = output.rfind("All:");
  if (at == std::string::npos) Die("no SSIM for " + piece.string() + ": " + output);
  return std::stod(output.substr(at + 4));
}

// Records every event with the moment it came.
class BenchShell : public testsupport::RecordingShell {
 public:
  void EmitToPage(const std::string& name, const json& data) override {
    if (name == "parseVideo") {
      std::lock_guard lock(mutex_);
      timed_.emplace_back(Clock::now(), data);
    }
    RecordingShell::EmitToPage(name, data);
  }
  std::vector<std::pair<Clock::time_point, json>> Timed() const {
    std::lock_guard lock(mutex_);
    return timed_;
  }

 private:
  mutable std::mutex mutex_;  // guards timed_
  std::vector<std::pair<Clock::time_point, json>> timed_;
};

}  // namespace

int main(int argc, char** argv) {
  int filmSeconds = 360;
  fs::path work = fs::temp_directory_path() / "zentacut-submit-bench";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      filmSeconds = std::atoi(argv[++i]);
    } else {
      work = arg;
    }
  }
  work = fs::absolute(work);
  fs::path film = work / fmt::format("film-{}s-1080p.mp4", filmSeconds);
  fs::create_directories(work);
  for (const char* folder : {"temp", "home", "received"}) fs::remove_all(work / folder);
  fs::create_directories(work / "home");
  fs::create_directories(work / "received");
  if (!fs::exists(film)) {
    std::printf("making a %d s 1920x1080 film...\n", filmSeconds);
    MakeFilm(film, filmSeconds);
  }
  fs::current_path(work);
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("XDG_CACHE_HOME", (work / "home" / ".cache").c_str(), 1);

  testsupport::FakeService fake;
  fake.Reply("/aigc/user/info", Envelope({{"status", 2}, {"data", {{"id", 1}, {"acc", "bench"}}}}));
  fake.ReplyWith("/aigc/file/gettoken", [&fake](const RecordedRequest&) {
    return Envelope({{"status", 2}, {"data", {{"server_id", 1}, {"server_url", fake.BaseUrl()}, {"token", "t"}}}});
  });
  fake.ReplyWith("/api/file/upload", [](const RecordedRequest& request) {
    std::string name = request.parts.at(0).filename;
    return FakeReply{200, json{{"status", "success"}, {"url", kStorePrefix + name}}.dump(), false, {}};
  });
  fake.Reply("/aigc/material/parse", Envelope({{"status", 2}}));

  if (auto saved = util::SetUserToken("bench"); !saved) Die(saved.error().message);
  BenchShell shell;
  shell::Context context(shell);
  api::HttpApi httpApi;
  httpApi.SetHeld(api::API{fake.BaseUrl(), "bench"});
  httpApi.Start(context.Emitter());
  core::Core core;
  core.Attach(&httpApi, nullptr);
  core.Start(&context);
  if (core.GetUserInfo().status != api::types::kSuccess) Die("sign-in failed");

  Cost before = Decode(film);
  auto start = Clock::now();
  Cost submission = Measure([&] {
    if (auto submitted = core.ParseVideo(1, film.string(), ""); !submitted) Die(submitted.error().message);
  });
  Cost after = Decode(film);
  Cost decode{(before.wall + after.wall) / 2, (before.cpu + after.cpu) / 2};

  std::printf("film: %s (%d s, 1920x1080, 25 fps, AAC stereo)\n", film.c_str(), filmSeconds);
  std::printf("ffmpeg -i film -f null -: %.2f s and %.2f s wall, mean %.2f s; processor %.2f s\n", before.wall,
              after.wall, decode.wall, decode.cpu);
  std::printf("submission (Core.ParseVideo): %.2f s wall = %.2fx one decode; processor %.2f s = %.2fx\n",
              submission.wall, submission.wall / decode.wall, submission.cpu, submission.cpu / decode.cpu);

  // Stages: from one message to the next.
  std::string stage = "start";
  Clock::time_point since = start;
  size_t progressReports = 0;
  for (const auto& [at, data] : shell.Timed()) {
    if (data.contains("progress")) ++progressReports;
    std::string msg = data.value("msg", "");
    if (msg == stage) continue;
    std::printf("  %-28s %7.2f s\n", stage.c_str(), Seconds(at - since));
    stage = msg;
    since = at;
  }
  std::printf("progress reports: %zu\n", progressReports);

  // Each piece against the source at its own times.
  json record = fake.RequestsTo("/aigc/material/parse").at(0).Json();
  const json& pictures = record.at("files").at("video_files");
  for (size_t j = 0; j < pictures.size(); ++j) {
    std::string name = pictures[j].at("url").get<std::string>().substr(std::string(kStorePrefix).size());
    fs::path piece = work / "received" / name;
    for (const auto& request : fake.RequestsTo("/api/file/upload")) {
      if (request.parts.at(0).filename == name) std::ofstream(piece, std::ios::binary) << request.parts[0].content;
    }
    std::printf("piece %zu: %8.1f KiB, SSIM %.6f\n", j + 1, static_cast<double>(fs::file_size(piece)) / 1024,
                PieceSsim(piece, film, static_cast<double>(j) * kPieceSeconds));
  }
  return 0;
}
