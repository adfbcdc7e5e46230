#pragma once
// Texts of failed Windows calls, in the same shape as the POSIX ones:
// "exec: "ffmpeg": the system cannot find the file specified".

#include <windows.h>

#include <string>

#include "common/base/result.h"

namespace platform::windows {

// The system's reason for error `code`, in lower case without the final
// full stop.
std::string SystemErrorText(DWORD code);

// The errno value that callers test for (EACCES, ENOENT, ...), so that code
// written against the POSIX texts tells a refused permission apart; 0 when
// there is none.
int ErrnoOf(DWORD code);

// An error "what: reason" for code `code`, carrying its errno value.
base::Error SystemError(const std::string& what, DWORD code);

}  // namespace platform::windows
