/*
 * Turns script text into a PowerShell run. RunPowerShell puts an output-encoding line before the
 * script, EncodedCommand converts the whole to UTF-16LE bytes and Base64, and RunProgram starts
 * the result. PowerShellLiteral is for the step before that: script builders use it to quote the
 * values they insert.
 */
#include "common/platform/windows/powershell.h"

#include "common/platform/windows/utf16.h"

namespace platform::windows {
namespace {

// U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
bool IsTypographicSingleQuote(std::string_view text, size_t i) {
  // The length test keeps the reads inside the text when it ends in a cut sequence. The casts
  // matter because a signed char holding 0xE2 is negative and would never match.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
         static_cast<unsigned char>(text[i + 2]) <= 0x9B;
}

// Packs up to three bytes into 24 bits and emits four 6-bit digits, with '=' for digits that have
// no input byte. "Hi" is 0x48 0x69, value 0x486900, digits 18, 6 and 36, so "SGk=".
std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[value & 63] : '=';
  }
  return out;
}

}  // namespace

std::string PowerShellLiteral(std::string_view text) {
  std::string literal = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      literal += "''";
    } else if (IsTypographicSingleQuote(text, i)) {
      literal.append(text.substr(i, 3)).append(text.substr(i, 3));
      // The loop's own ++i skips the third byte of the quote.
      i += 2;
    } else {
      literal += text[i];
    }
  }
  return literal + "'";
}

base::Result<std::string> EncodedCommand(std::string_view script) {
  auto wide = Widen(script);
  if (!wide) return base::Fail(wide.error());
  std::string bytes;
  bytes.reserve(wide->size() * 2);
  for (wchar_t unit : *wide) {
    // Low byte first, as UTF-16LE requires: 'A' (0x0041) becomes 41 00.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return Base64(bytes);
}

base::Result<RunOutcome> RunPowerShell(const std::vector<std::string>& options, std::string_view script,
                                       const RunOptions& run) {
  // Has to run before the script prints anything; the newline keeps it a statement of its own.
  std::string whole = "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n";
  whole += script;
  auto encoded = EncodedCommand(whole);
  if (!encoded) return base::Fail(encoded.error());
  std::vector<std::string> argv = {"powershell"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-NonInteractive", "-EncodedCommand", *encoded});
  return RunProgram(argv, run);
}

}  // namespace platform::windows
