#pragma once
// The one command line that CreateProcessW takes, built from an argument
// vector so that the child's C runtime (or CommandLineToArgvW) splits it back
// into exactly the same arguments.

#include <string>
#include <vector>

#include "common/base/result.h"

namespace platform::windows {

// The longest command line CreateProcessW accepts, in UTF-16 units, without
// the terminating zero.
inline constexpr size_t kMaxCommandLine = 32766;

// Quotes argv by the Windows rules. The program (argv[0]) is read by its own
// rule: it ends at the first space unless quoted, and backslashes are literal
// in it, so it is quoted when it holds a space or tab and may not hold a
// quote at all. Every other argument is left bare when it is not empty and
// holds no space, tab, newline or quote; otherwise it is put in quotes, with
// each quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
// Errors: an empty vector, text that is not UTF-8, a NUL character, a quote
// in the program, a line longer than kMaxCommandLine.
base::Result<std::wstring> QuoteCommandLine(const std::vector<std::string>& argv);

}  // namespace platform::windows
