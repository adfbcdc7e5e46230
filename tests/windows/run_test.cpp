/*
 * Runs a small helper program through the platform layer and checks what reaches it and what comes
 * back: arguments, output, exit code, and the way a run ends by limit or stop request. The
 * helper's first argument picks what it does. In its tree mode it prints the process id of a
 * grandchild, which lets the tests check that the whole tree has ended and not just the direct
 * child.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/platform.h"
#include "u8path.h"

namespace {

namespace fs = std::filesystem;
using windowstest::U8String;
using windowstest::U8Path;
using namespace std::chrono_literals;

// The helper program, built beside this test.
std::string ChildProgram() {
  auto self = platform::ExecutablePath();
  return self ? U8String(U8Path(*self).parent_path() / "windows_test_child.exe") : std::string();
}

// The arguments the child's C runtime saw, as it wrote them back.
std::vector<std::string> SplitNulTerminated(const std::string& output) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Each argument ends with a NUL, so an empty one is kept: "\0a b\0" gives "" and "a b". Text
  // after the last NUL is dropped.
  for (size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(output.substr(start, end - start));
  }
  return parts;
}

// A folder of its own whose name has Chinese, spaces and a quote mark.
class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / U8Path("zentacut 运行 O'Neil " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(RunProgramTest, ArgumentsReachTheChildAsTheyWereGiven) {
  // The child lies in a folder whose name needs quoting, too.
  const fs::path copy = dir_ / U8Path("子程序 copy.exe");
  // The copy can be deleted in TearDown only once the child has ended, as Windows does not delete
  // the file of a running program.
  fs::copy_file(U8Path(ChildProgram()), copy);
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "-i", "in.mp4"},
      {"", "a b", "say \"hi\"", "C:\\My Films\\", "C:\\films\\", "a\\\"b", "\\\\"},
      {"D:\\电影\\第一集 \"片段\".mp4", "🎬", "tab\there", "subtitles='C\\:/a b.ass'"},
  };
  for (const auto& arguments : cases) {
    std::vector<std::string> argv = {U8String(copy), "args"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto run = platform::RunProgram(argv, {});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exitCode, 0);
    // The helper leaves out its own path and the word args, so the output compares directly with
    // the list.
    EXPECT_EQ(SplitNulTerminated(run->output), arguments);
  }
}

TEST_F(RunProgramTest, KeepsTheExitCodeAndTheOutputWithOrWithoutErrors) {
  auto joined = platform::RunProgram({ChildProgram(), "exit", "7"}, {});
  ASSERT_TRUE(joined) << joined.error().message;
  EXPECT_EQ(joined->exitCode, 7);
  // By default error output is joined to normal output, in the order written. With keepErrors off,
  // as below, only "out" is left.
  EXPECT_EQ(joined->output, "outerr");
  EXPECT_FALSE(joined->timedOut || joined->stopped || joined->signal);

  auto quiet = platform::RunProgram({ChildProgram(), "exit", "0"}, {.keepErrors = false});
  ASSERT_TRUE(quiet) << quiet.error().message;
  EXPECT_EQ(quiet->exitCode, 0);
  EXPECT_EQ(quiet->output, "out");
}

TEST_F(RunProgramTest, AMissingProgramIsAnErrorThatNamesIt) {
  const std::string missing = U8String(dir_ / U8Path("没有 this.exe"));
  auto run = platform::RunProgram({missing, "x"}, {});
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().message.find(missing), std::string::npos) << run.error().message;
  // The code is an errno value, so callers can test for a missing program as on other systems.
  EXPECT_EQ(run.error().code, ENOENT);

  // The byte FF is not UTF-8, so the argument cannot be turned into the UTF-16 command line. The
  // run must fail and not pass on a changed argument.
  auto unsayable = platform::RunProgram({ChildProgram(), "bad \xff"}, {});
  EXPECT_FALSE(unsayable);
}

// Whether the process `pid` has ended within a while.
bool Ended(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // No process can be opened under this id any more, which is taken as ended.
  if (process == nullptr) return true;
  // Ending a process is not immediate, so up to five seconds are allowed. SYNCHRONIZE is the only
  // right this wait needs.
  const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST_F(RunProgramTest, TheLimitEndsTheWholeTree) {
  const auto started = std::chrono::steady_clock::now();
  // The limit also has to leave the child time to start the grandchild and print its id, or there
  // would be nothing to check below.
  auto run = platform::RunProgram({ChildProgram(), "tree"}, {.limit = 1500ms});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(run->timedOut);
  EXPECT_FALSE(run->exitCode || run->stopped);
  // Taken on the steady clock, so a change of the system time cannot make the run look shorter.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  // std::stoul throws on empty text, so the test has to stop here if no id came.
  ASSERT_FALSE(run->output.empty());
  EXPECT_TRUE(Ended(static_cast<DWORD>(std::stoul(run->output)))) << "grandchild " << run->output;
}

TEST_F(RunProgramTest, AStopEndsTheWholeTree) {
  std::stop_source stop;
  // Asks for the stop from a second thread, as RunProgram blocks this one. The jthread is declared
  // after stop and so joins before stop is destroyed, also when an ASSERT leaves early.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(1500ms);
    stop.request_stop();
  });
  auto run = platform::RunProgram({ChildProgram(), "tree"}, {.stop = stop.get_token()});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(run->stopped);
  // A stop and a limit are told apart: only the flag for the real cause is set.
  EXPECT_FALSE(run->exitCode || run->timedOut);
  ASSERT_FALSE(run->output.empty());
  EXPECT_TRUE(Ended(static_cast<DWORD>(std::stoul(run->output)))) << "grandchild " << run->output;
}

TEST_F(RunProgramTest, AStopBeforeTheStartEndsTheRunAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  // The token is already stopped on entry, so the request has to be noticed even though it will
  // not come during the run. It still counts as a result, not an error.
  auto run = platform::RunProgram({ChildProgram(), "sleep"}, {.stop = stop.get_token()});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(run->stopped);
}

TEST_F(RunProgramTest, ProgramExitsCleanlyOnlyForStatusZero) {
  EXPECT_TRUE(platform::ProgramExitsCleanly(ChildProgram()));
  // A program that cannot be started gives plain false, so callers need no separate check that it
  // exists.
  EXPECT_FALSE(platform::ProgramExitsCleanly(U8String(dir_ / "missing.exe")));
}

TEST_F(RunProgramTest, SpawnDetachedStartsAndReturnsAtOnce) {
  const fs::path marker = dir_ / U8Path("标记 file");
  ASSERT_TRUE(platform::SpawnDetached({ChildProgram(), "write", U8String(marker)}));
  // A detached child hands back no result, so the file it writes is the only sign that it ran.
  // Polls up to 100 times at 100 ms, about ten seconds, and goes on as soon as the file is there.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::exists(marker));
  // A failure to start is still reported, although what the child does later is not.
  EXPECT_FALSE(platform::SpawnDetached({U8String(dir_ / "missing.exe")}));
}

}  // namespace
