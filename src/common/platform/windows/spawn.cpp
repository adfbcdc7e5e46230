#include <windows.h>

#include "common/platform/platform.h"
#include "common/platform/windows/process.h"

namespace platform {

base::Status SpawnDetached(const std::vector<std::string>& argv) {
  // No console, no inherited handle and no job: the program lives on after
  // this one, and its handles close at once since it is never waited for.
  auto child = windows::StartChild(argv, nullptr, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, false);
  if (!child) return base::Fail(child.error());
  return {};
}

}  // namespace platform
