#pragma once
// Starting one child process from an argument vector: the quoted command
// line, the three standard handles it inherits (and no other handle), no
// console window, and optionally a job object that holds it and everything
// it starts.

#include <windows.h>

#include <string>
#include <vector>

#include "common/base/result.h"
#include "common/platform/windows/handle.h"

namespace platform::windows {

struct ChildStdio {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE errors = nullptr;
};

struct Child {
  UniqueHandle process;
  // Set when the child was started in a job: ending the job ends the child's
  // whole tree, and closing the last handle to it does the same, so nothing
  // outlives the run even when this program dies first.
  UniqueHandle job;
};

// Starts argv[0] (searched for by the system's rules when it names no
// folder) with the creation flags `flags` added to CREATE_UNICODE_ENVIRONMENT.
// With stdio, exactly those handles are inherited; without, none is.
// Errors: `exec: "name": reason`.
base::Result<Child> StartChild(const std::vector<std::string>& argv, const ChildStdio* stdio, DWORD flags,
                               bool inJob);

// An inheritable handle on the null device, for reading or writing.
base::Result<UniqueHandle> OpenNullDevice(bool forWriting);

}  // namespace platform::windows
