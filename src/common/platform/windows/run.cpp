// RunProgram and ProgramExitsCleanly: one child run to its end with its
// output kept, in a job object that a time limit or a stop ends whole.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "common/platform/platform.h"
#include "common/platform/windows/handle.h"
#include "common/platform/windows/process.h"
#include "common/platform/windows/syserror.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using windows::UniqueHandle;

constexpr std::chrono::seconds kProgramCheckLimit{10};

enum class Wait { kDone, kStopped, kTimedOut };

// Waits for `handle` to be signalled, for the stop event, or for the deadline.
Wait WaitFor(HANDLE handle, HANDLE stopEvent, std::optional<Clock::time_point> deadline) {
  DWORD timeout = INFINITE;
  if (deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeout = static_cast<DWORD>(std::max<decltype(left)>(left, 0));
  }
  const HANDLE handles[] = {handle, stopEvent};
  switch (WaitForMultipleObjects(2, handles, FALSE, timeout)) {
    case WAIT_OBJECT_0:
      return Wait::kDone;
    case WAIT_OBJECT_0 + 1:
      return Wait::kStopped;
    default:
      return Wait::kTimedOut;
  }
}

// Reads the pipe until every writer has closed it, then signals `done`.
void ReadAll(HANDLE pipe, std::string& output, const RunOptions& options, HANDLE done) {
  char buffer[64 * 1024];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (options.keepOutput) output.append(buffer, got);
    if (options.onOutput) options.onOutput(std::string_view(buffer, got));
  }
  SetEvent(done);
}

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;  // inheritable
};

base::Result<Pipe> NewPipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 0)) {
    return base::Fail(windows::SystemError("pipe", GetLastError()));
  }
  Pipe pipe{UniqueHandle(read), UniqueHandle(write)};
  SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

}  // namespace

base::Result<RunOutcome> RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  auto pipe = NewPipe();
  if (!pipe) return base::Fail(pipe.error());
  auto input = windows::OpenNullDevice(false);
  if (!input) return base::Fail(input.error());
  UniqueHandle discard;
  if (!options.keepErrors) {
    auto null = windows::OpenNullDevice(true);
    if (!null) return base::Fail(null.error());
    discard = std::move(*null);
  }
  windows::ChildStdio stdio{input->get(), pipe->write.get(), options.keepErrors ? pipe->write.get() : discard.get()};
  auto child = windows::StartChild(argv, &stdio, CREATE_NO_WINDOW, true);
  if (!child) return base::Fail(child.error());
  pipe->write.Close();  // only the child's tree writes now, so the read ends with it

  RunOutcome outcome;
  UniqueHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::stop_callback onStop(options.stop, [&] { SetEvent(stopEvent.get()); });
  std::optional<Clock::time_point> deadline;
  if (options.limit) deadline = Clock::now() + *options.limit;

  std::jthread reader(ReadAll, pipe->read.get(), std::ref(outcome.output), std::cref(options),
                      readDone.get());
  Wait waited = WaitFor(readDone.get(), stopEvent.get(), deadline);
  if (waited == Wait::kDone) waited = WaitFor(child->process.get(), stopEvent.get(), deadline);
  if (waited != Wait::kDone) {
    // The whole tree goes at once; its pipe ends close with it.
    TerminateJobObject(child->job.get(), 1);
    WaitForSingleObject(child->process.get(), INFINITE);
    reader.join();
    (waited == Wait::kStopped ? outcome.stopped : outcome.timedOut) = true;
    return outcome;
  }
  reader.join();
  DWORD code = 0;
  GetExitCodeProcess(child->process.get(), &code);
  outcome.exitCode = static_cast<int>(code);
  return outcome;
}

bool ProgramExitsCleanly(const std::string& program) {
  auto run = RunProgram({program}, RunOptions{.keepErrors = false, .limit = kProgramCheckLimit});
  return run && run->exitCode == 0;
}

}  // namespace platform
