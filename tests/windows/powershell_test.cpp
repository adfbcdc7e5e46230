/*
 * Checks how text is put into PowerShell: as a single-quoted literal inside a script, and as the
 * Base64 form of a whole command. The script builders are then given a value full of quotes and
 * commands, to show that it gets into each script only in its literal form. Nothing is run; the
 * tests compare text.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/platform/windows/powershell.h"
#include "common/platform/windows/scripts.h"

namespace {

using platform::windows::EncodedCommand;
using platform::windows::PowerShellLiteral;

// Inside single quotes PowerShell reads two quotes in a row as one, so doubling is all the
// escaping needed. The expected texts include the outer quotes, so an empty text gives two quotes
// and not nothing.
TEST(PowerShellLiteral, QuotesOnlyWhatEndsTheString) {
  struct Case {
    const char* text;
    const char* literal;
  };
  const Case cases[] = {
      {"", "''"},
      {"C:\\Fonts\\a.ttf", "'C:\\Fonts\\a.ttf'"},
      {"O'Neil's", "'O''Neil''s'"},
      // Typographic single quotes end a literal as ' does.
      {"O\u2019Neil \u2018a\u2019 \u201a\u201b", "'O\u2019\u2019Neil \u2018\u2018a\u2019\u2019 \u201a\u201a\u201b\u201b'"},
      // Variables, sub-expressions, escapes and double quotes are plain text here.
      {"$env:TEMP $(Remove-Item C:\\) `n \"x\"", "'$env:TEMP $(Remove-Item C:\\) `n \"x\"'"},
      {"字体 第一集", "'字体 第一集'"},
      {"line\nbreak", "'line\nbreak'"},
      // Other characters from the same block stay single.
      {"a\u2014b\u201cc\u201d", "'a\u2014b\u201cc\u201d'"},
  };
  for (const Case& c : cases) EXPECT_EQ(PowerShellLiteral(c.text), c.literal) << c.text;
}

// Each of these characters is two bytes, low byte first: U+5B57 becomes 57 5B, hence V1s=. Three
// characters make 6 bytes and need no padding, one makes 2 bytes and one =, two make 4 bytes and
// two =.
TEST(EncodedCommand, IsBase64OfUtf16LittleEndian) {
  EXPECT_EQ(*EncodedCommand("dir"), "ZABpAHIA");
  EXPECT_EQ(*EncodedCommand("字"), "V1s=");
  EXPECT_EQ(*EncodedCommand("ab"), "YQBiAA==");
  EXPECT_EQ(*EncodedCommand(""), "");
  // The byte FF never occurs in UTF-8, so there is no UTF-16 to encode.
  EXPECT_FALSE(EncodedCommand("\xff"));
}

TEST(PowerShellScripts, CarryEveryOutsideValueAsALiteral) {
  // Would end a string at its first quote and go on as a command if a script took it in unescaped.
  const std::string hostile = "C:\\x'; Remove-Item C:\\ -Recurse; '\u2019$(calc)";
  const std::string literal = PowerShellLiteral(hostile);
  const std::string scripts[] = {
      platform::windows::ShortcutScript(hostile, hostile, hostile),
      platform::windows::AppxScript(hostile),
      platform::windows::FontRegistrationScript(hostile, hostile),
      platform::windows::FontQueryScript(hostile, hostile),
      platform::windows::ToastScript(hostile, hostile, hostile),
  };
  for (const std::string& script : scripts) {
    // Every occurrence of the value is inside its literal.
    std::string rest = script;
    size_t found = 0;
    // Cuts out one literal at a time and counts it. Each cut shortens the text, so the loop ends.
    for (size_t at; (at = rest.find(literal)) != std::string::npos; ++found) rest.erase(at, literal.size());
    // Without this, a script that left the value out altogether would pass the check below.
    EXPECT_GT(found, 0u) << script;
    EXPECT_EQ(rest.find("Remove-Item"), std::string::npos) << script;
  }
}

TEST(PowerShellScripts, TheFontCallsHereStringEndsAtALineStart) {
  const std::string script = platform::windows::FontRegistrationScript("a.ttf", "C:\\Windows\\Fonts\\a.ttf");
  // PowerShell wants a line break right after the opening mark of a here-string, and the closing
  // mark at the very start of a line; even one space before it would keep the string open.
  EXPECT_NE(script.find("@'\n"), std::string::npos);
  EXPECT_NE(script.find("\n'@\n"), std::string::npos);
}

}  // namespace
