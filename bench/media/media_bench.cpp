// Media benchmark, run on demand (not in CI). In one run it measures:
//   - merging a generated 60 s 720p pair by stream copy against the full
//     re-encode (the ratio is what the merge strategies exist for);
//   - the process runner's overhead against a bare spawn-and-wait of the
//     same short FFmpeg command.
//
// usage: build-d/bench/media/media_bench [WORK_FOLDER] [RUNNER_ROUNDS]
//        (defaults: a fresh folder under /tmp, 30 rounds)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "app/video/merge.h"

// Times each step by wall clock and prints the averages and ratios. The main function generates
// one clip, copies it to form a pair, joins that pair in two ways, then alternates Run and
// BareSpawn on one short command. Each timed step passes through SecondsOf, which ends the program
// at the first failure, so a printed figure comes from steps that succeeded. BareSpawn hands
// environ to its child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock cannot jump when the system time is set. A step that returns false exits with
// status 1, so the short time of a failed step never enters a sum.
double SecondsOf(const std::function<bool()>& work) {
  auto start = Clock::now();
  if (!work()) {
    std::fprintf(stderr, "benchmark step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Output is held in memory and printed only on failure. The default stop token can never request a
// stop.
bool Run(const std::vector<std::string>& args) {
  std::string output;
  auto status =
      ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) std::fprintf(stderr, "%s\n%s\n", status.error().message.c_str(), output.c_str());
  return status.has_value();
}

// The baseline: posix_spawnp and waitpid with the output thrown away.
bool BareSpawn(const std::string& program, const std::vector<std::string>& args) {
  // The spawn call wants non-const pointers but does not change the strings. They point into
  // program and args, which outlive the call.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Returns an error number directly instead of setting errno.
  int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as failed, as does a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zentacut-media-bench";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 30;
  fs::create_directories(work);
  fs::current_path(work);

  std::printf("generating a 60 s 1280x720 pair in %s ...\n", work.c_str());
  double made = SecondsOf([] {
    return Run({"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=60", "-f",
                "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", "a.mp4"});
  });
  // Identical files share codec parameters, which a join by stream copy needs.
  fs::copy_file("a.mp4", "b.mp4", fs::copy_options::overwrite_existing);
  std::printf("  fixture: %.2f s\n", made);
  std::vector<std::string> pair = {(work / "a.mp4").string(), (work / "b.mp4").string()};

  double copy = SecondsOf([&] { return video::MergeVideosByConcat(pair, "copy.mp4").has_value(); });
  double reencode = SecondsOf([&] { return video::MergeVideosByReEncode(pair, "reencode.mp4", "libx264").has_value(); });
  std::printf("merge 2 x 60 s 720p\n  stream copy:     %8.2f s\n  full re-encode:  %8.2f s\n  ratio:           %8.1f x\n",
              copy, reencode, reencode / copy);

  // Only 0.1 s of silence goes to the null output, so starting the process dominates.
  const std::vector<std::string> shortRun = {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                             "anullsrc=duration=0.1", "-f", "null", "-"};
  double runner = 0;
  double bare = 0;
  // Alternating the two spreads slow changes in machine load over both sums.
  for (int i = 0; i < rounds; ++i) {
    runner += SecondsOf([&] { return Run(shortRun); });
    bare += SecondsOf([&] { return BareSpawn(ffmpeg::ToolPath("ffmpeg"), shortRun); });
  }
  // Sums are in seconds: 1.5 s against 1.2 s over 30 rounds prints 50 ms, 40 ms, +10 ms and 1.250
  // x.
  std::printf("process runner, %d rounds of a short FFmpeg run\n  runner:     %8.2f ms each\n"
              "  bare spawn: %8.2f ms each\n  overhead:   %+8.2f ms (%.3f x)\n",
              rounds, runner / rounds * 1000, bare / rounds * 1000, (runner - bare) / rounds * 1000, runner / bare);
  return 0;
}
