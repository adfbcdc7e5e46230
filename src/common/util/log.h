#pragma once
// Diagnostic lines go to standard error, each prefixed with the local date
// and time ("2026/12/15 10:00:00 text"). Call InitLogging once at start.
// Never log a sign-in token, an upload credential or a URL that carries one.

#include <spdlog/spdlog.h>

namespace util {

void InitLogging();

}  // namespace util
