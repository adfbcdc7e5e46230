#pragma once
// PowerShell scripts that carry outside values (paths, names, texts) safely,
// and their run.

#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"
#include "common/platform/platform.h"

namespace platform::windows {

// `text` as a single-quoted PowerShell literal. Inside one, PowerShell takes
// the typographic single quotes (U+2018 to U+201B) for ' as well, so each of
// them is doubled too; nothing else is special there ($, `, ", newlines).
std::string PowerShellLiteral(std::string_view text);

// The script as powershell's -EncodedCommand takes it: Base64 of its UTF-16LE
// form. The script then never passes through command-line quoting, and its
// Chinese texts do not depend on the console's code page.
base::Result<std::string> EncodedCommand(std::string_view script);

// Runs "powershell" with `options` (such as "-ExecutionPolicy", "Bypass"),
// then "-NonInteractive", "-EncodedCommand" and the script, whose output is
// first switched to UTF-8 so that the texts it prints can be read back.
base::Result<RunOutcome> RunPowerShell(const std::vector<std::string>& options, std::string_view script,
                                       const RunOptions& run);

}  // namespace platform::windows
