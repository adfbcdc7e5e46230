// The whole offline job, run on demand (not in CI): the application's own
// backend with its embedded local service in this one process, on a
// generated 3-minute 720p film with a subtitle file beside it. A user is
// added (as the administration command does) and signs in; the film is added
// and submitted (pieces and sound made and uploaded), analysed, written by
// the rules writer (60 s, narration only), spoken by espeak-ng and rendered
// by the application's narration assembly. It prints each stage's wall time
// against the time during which child processes ran inside it (FFmpeg and
// ffprobe in every stage but the speech, where espeak-ng runs), and the sum
// of their runs' times (parallel runs each count).
//
// usage: build/bench/localservice/job_bench [WORK_FOLDER]
//        (default: a folder under /tmp; its film is kept for the next run)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/program/state.h"
#include "app/config/current.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "service/accounts/accounts.h"
#include "app/shell/context.h"
#include "support/recording_shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kFilmSeconds = 180;
constexpr int kTargetSeconds = 60;
constexpr const char* kPhone = "13800138000";
constexpr const char* kPassword = "bench-password";

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "job_bench: %s\n", why.c_str());
  std::exit(1);
}

// A moment of the run: when it was, and how long child processes had run by
// then (`busy`: while at least one ran; `total`: every run's own time).
struct Mark {
  Clock::time_point at = Clock::now();
  ffmpeg::RunTimes children = ffmpeg::ProcessRunTimes();
};

double Seconds(std::chrono::nanoseconds span) { return std::chrono::duration<double>(span).count(); }

// The page's stand-in: records every event, and marks when each narration
// status of a task first arrives.
class BenchShell : public testsupport::RecordingShell {
 public:
  void EmitToPage(const std::string& name, const json& data) override {
    if (name == "changeNarrateTask" && data.contains("status")) {
      std::lock_guard lock(mutex_);
      marks_.emplace_back(data["status"].get<std::string>(), Mark());
    }
    RecordingShell::EmitToPage(name, data);
  }
  std::optional<Mark> MarkOf(const std::string& status) const {
    std::lock_guard lock(mutex_);
    for (const auto& [seen, mark] : marks_) {
      if (seen == status) return mark;
    }
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;  // guards marks_
  std::vector<std::pair<std::string, Mark>> marks_;
};

// Waits for an event called `name` that `accept` takes, counting from the
// `seen`-th; gives its data.
json WaitForEvent(const BenchShell& shell, const std::string& name, size_t& seen,
                  const std::function<bool(const json&)>& accept, std::chrono::seconds timeout) {
  while (shell.WaitFor(name, seen + 1, timeout)) {
    json data = shell.EventsNamed(name)[seen++];
    if (accept(data)) return data;
  }
  Die("no " + name + " event in time");
}

void MakeFilm(const fs::path& film) {
  std::string length = std::to_string(kFilmSeconds), output;
  // Shots change every few seconds: the moving pattern, cut by colour flashes.
  auto made = ffmpeg::RunProcess(
      ffmpeg::ToolPath("ffmpeg"),
      {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=" + length, "-f",
       "lavfi", "-i", "sine=frequency=330:duration=" + length, "-vf",
       "hue=h=t*40:enable='lt(mod(t\\,7)\\,3)',negate=enable='gte(mod(t\\,11)\\,6)'", "-c:v", "libx264", "-preset",
       "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", film.string()},
      ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!made) Die(made.error().message + ": " + output);
  std::ofstream srt(fs::path(film).replace_extension(".srt"));
  const char* lines[] = {"他终于回到了故乡", "可是一切都变了", "老房子还在原来的地方", "门口的树已经很高了"};
  for (int i = 0; i * 10 + 8 <= kFilmSeconds; ++i) {
    auto at = [](int s) { return fmt::format("00:{:02}:{:02},000", s / 60, s % 60); };
    srt << fmt::format("{}\n{} --> {}\n{}\n\n", i + 1, at(i * 10 + 2), at(i * 10 + 7), lines[i % 4]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zentacut-job-bench");
  fs::path film = work / "film.mp4";
  fs::create_directories(work);
  // A fresh application and service every run; the film is kept.
  for (const char* folder : {"service", "temp", "output", "home"}) fs::remove_all(work / folder);
  fs::create_directories(work / "home");
  if (!fs::exists(film)) {
    std::printf("making a %d s 1280x720 film...\n", kFilmSeconds);
    MakeFilm(film);
  }
  // The application's working folder, token file and settings stay in WORK.
  fs::current_path(work);
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);

  Mark start;
  app::Settings settings;
  settings.localService = true;
  auto state = app::Init(settings);
  if (!state->localService) Die("the local service did not start");
  BenchShell shell;
  shell::Context context(shell);
  app::Startup(*state, context);
  if (auto added = state->localService->Accounts().AddUser(kPhone, kPassword); !added) Die(added.error().message);
  json login = state->core.Login(kPhone, kPassword);
  if (login.value("status", 0) != 2) Die("sign-in: " + login.dump());
  app::Ready(*state);
  while (!state->socket->IsConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Mark signedIn;

  json added = state->httpApi.POST("/aigc/material/add", {{"remarks", "故乡"}, {"path", film.string()}, {"type", 1}});
  if (added.value("status", 0) != 2) Die("material: " + added.dump());
  int64_t material = added["data"]["id"];
  if (auto submitted = state->core.ParseVideo(material, film.string(), ""); !submitted) Die(submitted.error().message);
  Mark uploaded;
  size_t seen = 0;
  json parsed = WaitForEvent(shell, "changeMaterial", seen, [](const json& d) { return d.value("parsestatus", 0) >= 2; },
                             std::chrono::seconds(1200));
  if (parsed["parsestatus"] != 2) Die("analysis: " + parsed.dump());
  Mark analysed;

  json task = state->httpApi.POST("/aigc/narrate/addtask",
                                  {{"videoid", material}, {"target", 1}, {"plan", 2}, {"duration", kTargetSeconds},
                                   {"modelid", 1}, {"voiceid", 111}, {"volume", 100}, {"lasthandle", 1},
                                   {"subtitle", R"({"fontsize":60,"position":"lower","positionY":10,"color":"#ffffff"})"}});
  if (task.value("status", 0) != 2) Die("task: " + task.dump());
  int64_t id = task["data"]["id"];
  seen = 0;
  json ended = WaitForEvent(shell, "changeNarrateTask", seen, [id](const json& d) {
    std::string status = d.value("status", "");
    return d.value("id", int64_t(0)) == id && (status == "SUCCESS" || status == "FAIL");
  }, std::chrono::seconds(3600));
  Mark done;
  if (ended["status"] != "SUCCESS") Die("render: " + ended.dump());
  state->socket->Disconnect(true);

  // Stages between marks; the task's own reports split writing, speech and rendering.
  std::optional<Mark> written = shell.MarkOf("CLIP"), spoken = shell.MarkOf("VOICEOK");
  if (!written || !spoken) Die("the task skipped a stage");
  struct Stage {
    const char* name;
    const Mark& from;
    const Mark& to;
    bool speech = false;  // its child processes are espeak-ng, not FFmpeg
  };
  const Stage stages[] = {
      {"start-up and sign-in", start, signedIn},
      {"submission (pieces, sound, upload)", signedIn, uploaded},
      {"analysis", uploaded, analysed},
      {"script by rules, to the application", analysed, *written},
      {"speech (espeak-ng)", *written, *spoken, true},
      {"cutting and joining", *spoken, done},
  };
  std::printf("%-38s %8s %8s %6s %8s\n", "stage", "wall s", "busy s", "share", "runs s");
  double ffmpeg = 0, espeak = 0;
  for (const Stage& stage : stages) {
    double wall = Seconds(stage.to.at - stage.from.at);
    double busy = Seconds(stage.to.children.busy - stage.from.children.busy);
    double runs = Seconds(stage.to.children.total - stage.from.children.total);
    std::printf("%-38s %8.2f %8.2f %5.0f%% %8.2f\n", stage.name, wall, busy, wall > 0 ? 100 * busy / wall : 0, runs);
    (stage.speech ? espeak : ffmpeg) += busy;
  }
  double wall = Seconds(done.at - start.at);
  std::printf("whole job: %.2f s wall; FFmpeg/ffprobe running %.2f s (%.1f%%), espeak-ng %.2f s; the job's own %.2f s (%.1f%%)\n",
              wall, ffmpeg, 100 * ffmpeg / wall, espeak, wall - ffmpeg - espeak, 100 * (wall - ffmpeg - espeak) / wall);
  std::printf("video: %s\n", ended["path"].get<std::string>().c_str());
  return 0;
}
