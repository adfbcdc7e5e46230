#pragma once
// Running a helper program to its end with its output kept, under a time
// limit. Internal to the Linux platform code.

#include <chrono>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform::linux_impl {

struct RunOutput {
  int exitCode = -1;      // -1 when the program did not exit normally
  bool timedOut = false;  // killed because the limit passed
  std::string output;     // standard output and error together
};

// Starts argv[0] (looked up on PATH) with standard input on /dev/null and
// waits for it; a run still going after `limit` is killed with its process
// group. Failing to start is the error.
util::Result<RunOutput> RunWithOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace platform::linux_impl
