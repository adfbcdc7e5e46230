/*
 * Joins an argument vector into one UTF-16 command line. QuoteCommandLine widens each argument and
 * sends the first to AppendProgram and the others to AppendArgument, because the two are parsed by
 * different rules. Any failure drops the partly built line.
 */
#include "common/platform/windows/command_line.h"

#include <string_view>

#include "common/platform/windows/utf16.h"

namespace platform::windows {
namespace {

// An empty argument needs quotes, or it would vanish between the separating spaces.
bool NeedsQuotes(std::wstring_view argument) {
  return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

void AppendBackslashes(std::wstring& line, size_t count) { line.append(count, L'\\'); }

// Appends one argument after the program, quoted as the C runtime reads it.
void AppendArgument(std::wstring& line, std::wstring_view argument) {
  if (!NeedsQuotes(argument)) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Each backslash before a quote is doubled and the quote escaped.
      AppendBackslashes(line, backslashes * 2 + 1);
    } else {
      AppendBackslashes(line, backslashes);
    }
    backslashes = 0;
    line += c;
  }
  // Backslashes before the closing quote would escape it: double them.
  AppendBackslashes(line, backslashes * 2);
  line += L'"';
}

base::Status AppendProgram(std::wstring& line, std::wstring_view program) {
  if (program.empty()) return base::Fail("the program name is empty");
  if (program.find(L'"') != std::wstring_view::npos) {
    return base::Fail("the program name {:?} holds a quote", Narrow(program));
  }
  const bool quote = program.find_first_of(L" \t") != std::wstring_view::npos;
  if (quote) line += L'"';
  line += program;
  if (quote) line += L'"';
  return {};
}

}  // namespace

base::Result<std::wstring> QuoteCommandLine(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::Fail("no program to start");
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    // CreateProcessW reads up to the first NUL, so one inside an argument would cut off the rest.
    if (argv[i].find('\0') != std::string::npos) return base::Fail("argument {} holds a NUL character", i);
    auto wide = Widen(argv[i]);
    if (!wide) return base::Fail(base::Error(fmt::format("argument {}: {}", i, wide.error().message)));
    if (i == 0) {
      if (auto program = AppendProgram(line, *wide); !program) return base::Fail(program.error());
      continue;
    }
    line += L' ';
    AppendArgument(line, *wide);
  }
  // Checked last because added quotes, backslashes and spaces count towards the limit too.
  if (line.size() > kMaxCommandLine) {
    return base::Fail("the command line is {} characters long; Windows takes at most {}", line.size(),
                      kMaxCommandLine);
  }
  return line;
}

}  // namespace platform::windows
