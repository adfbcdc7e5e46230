#pragma once
// Starting and waiting for child processes; internal to the Linux platform
// code, which builds RunProgram and SpawnDetached on it.

#include <optional>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace platform::linux_impl {

// How StartProcess connects a child. Standard input is always the null
// device.
struct ChildOptions {
  // Standard output goes to this descriptor; unset, it is inherited.
  std::optional<int> output;
  enum class Errors { kInherit, kToOutput, kDiscard };
  Errors errors = Errors::kInherit;
  // A process group of its own, so that killing the group (-pid) also ends
  // whatever the child starts.
  bool ownGroup = false;
  // A session of its own, so that the child outlives the application.
  bool ownSession = false;
};

// Starts argv[0] (looked up on PATH when it has no slash) with a clean
// signal state and gives its process id; the caller must wait for it.
base::Result<int> StartProcess(const std::vector<std::string>& argv, const ChildOptions& options);

// Waits for a started child to end and gives its wait status.
int WaitProcess(int pid);

}  // namespace platform::linux_impl
