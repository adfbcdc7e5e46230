/*
 * Checks QuoteCommandLine from both sides: the exact text it builds, and whether Windows splits
 * that text back into the same arguments. The table cases go through both checks, while long paths
 * are checked by the round trip alone. The remaining tests cover the length limit and the
 * arguments that must be refused with an error. Arguments are UTF-8 and the finished line is
 * UTF-16, so Narrow converts wherever the two meet.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/platform/windows/command_line.h"
#include "common/platform/windows/utf16.h"

namespace {

using platform::windows::kMaxCommandLine;
using platform::windows::QuoteCommandLine;

// How Windows itself splits a command line: each argument back in UTF-8.
std::vector<std::string> SplitAsWindowsDoes(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> argv;
  for (int i = 0; i < count; ++i) argv.push_back(platform::windows::Narrow(parts[i]));
  // The array and its strings share one block allocated by Windows, so it is freed only after
  // every part has been converted.
  LocalFree(parts);
  return argv;
}

struct Case {
  const char* what;
  std::vector<std::string> argv;
  std::wstring line;
};

// The 300 characters take the path past MAX_PATH, which is 260.
const std::wstring kLongPath = L"\\\\?\\C:\\" + std::wstring(300, L'x') + L"\\clip.mp4";

// Backslashes matter only directly before a quote. For a\"b the one backslash is doubled and
// another escapes the quote, giving a\\\"b; a backslash before the closing quote is doubled for
// the same reason. The program name follows a different rule: it ends at the next quote whatever
// precedes it, so "C:\My Tools\" keeps its single trailing backslash.
const Case kCases[] = {
    {"plain words stay bare", {"ffmpeg", "-i", "in.mp4", "-y"}, L"ffmpeg -i in.mp4 -y"},
    {"spaces are quoted",
     {"C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe", "-i", "C:\\My Films\\a b.mp4"},
     L"\"C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe\" -i \"C:\\My Films\\a b.mp4\""},
    {"an empty argument is kept", {"cmd", "/c", "start", "", "x.mp4"}, L"cmd /c start \"\" x.mp4"},
    {"embedded quotes are escaped", {"p", "say \"hi\" now"}, L"p \"say \\\"hi\\\" now\""},
    {"a lone quote is escaped", {"p", "a\"b"}, L"p \"a\\\"b\""},
    {"backslashes before a quote are doubled", {"p", "a\\\"b"}, L"p \"a\\\\\\\"b\""},
    {"backslashes elsewhere are literal", {"p", "C:\\a\\\\b c"}, L"p \"C:\\a\\\\b c\""},
    {"a trailing backslash in a bare argument is literal", {"p", "C:\\films\\"}, L"p C:\\films\\"},
    {"a trailing backslash before the closing quote is doubled",
     {"p", "C:\\My Films\\"},
     L"p \"C:\\My Films\\\\\""},
    {"only backslashes", {"p", "\\\\"}, L"p \\\\"},
    {"tabs and newlines are quoted", {"p", "a\tb", "c\nd"}, L"p \"a\tb\" \"c\nd\""},
    {"Chinese names with spaces and quotes",
     {"D:\\工具\\ffmpeg.exe", "-i", "D:\\电影\\第一集 \"片段\".mp4", "输出.mp4"},
     L"D:\\\u5de5\u5177\\ffmpeg.exe -i \"D:\\\u7535\u5f71\\\u7b2c\u4e00\u96c6 \\\"\u7247\u6bb5\\\".mp4\" "
     L"\u8f93\u51fa.mp4"},
    {"characters beyond the basic plane", {"p", "🎬 clip"}, L"p \"\U0001F3AC clip\""},
    {"a program path ending in a backslash", {"C:\\My Tools\\", "x"}, L"\"C:\\My Tools\\\" x"},
    {"a filter with quotes and colons",
     {"ffmpeg", "-vf", "subtitles='C\\:/My Films/a.ass':force_style='FontName=Noto Sans'"},
     L"ffmpeg -vf \"subtitles='C\\:/My Films/a.ass':force_style='FontName=Noto Sans'\""},
};

TEST(QuoteCommandLine, QuotesByTheWindowsRulesAndSplitsBackTheSame) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto line = QuoteCommandLine(c.argv);
    ASSERT_TRUE(line) << line.error().message;
    // Comparing inside EXPECT_TRUE lets a failure print the line as readable UTF-8 through Narrow.
    EXPECT_TRUE(*line == c.line) << platform::windows::Narrow(*line);
    EXPECT_EQ(SplitAsWindowsDoes(*line), c.argv);
  }
}

TEST(QuoteCommandLine, LongPathsSplitBackWhole) {
  const std::string path = platform::windows::Narrow(kLongPath);
  const std::vector<std::string> argv = {"ffmpeg", "-i", path, "C:\\out dir\\" + path.substr(4)};
  auto line = QuoteCommandLine(argv);
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(SplitAsWindowsDoes(*line), argv);
}

TEST(QuoteCommandLine, TakesALineUpToTheSystemLimit) {
  // "p " and the argument fill the line to exactly the limit; one more
  // character is refused rather than cut off by CreateProcessW.
  auto fits = QuoteCommandLine({"p", std::string(kMaxCommandLine - 2, 'a')});
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), kMaxCommandLine);
  EXPECT_FALSE(QuoteCommandLine({"p", std::string(kMaxCommandLine - 1, 'a')}));
  // The limit counts UTF-16 units, not bytes: three bytes, one unit each.
  auto chinese = QuoteCommandLine({"p", [] {
                                     std::string text;
                                     for (size_t i = 0; i < (kMaxCommandLine - 2); ++i) text += "片";
                                     return text;
                                   }()});
  EXPECT_TRUE(chinese);
}

TEST(QuoteCommandLine, RefusesWhatCannotBeSaid) {
  // Inside the program name a quote cannot be escaped, so it is refused there although later
  // arguments may hold one. The bytes e7 94 begin a three-byte character that never ends. The
  // strings with a NUL need their explicit length of 3, or they would stop at the first character.
  const std::vector<std::string> bad[] = {
      {},                                    // no program
      {""},                                  // an empty program
      {"C:\\a\"b.exe"},                       // a quote in the program
      {"p", "\xe7\x94"},                     // not UTF-8
      {"p", std::string("a\0b", 3)},         // a NUL ends the string early
      {std::string("p\0q", 3)},
  };
  for (const auto& argv : bad) {
    auto line = QuoteCommandLine(argv);
    EXPECT_FALSE(line) << platform::windows::Narrow(line.value_or(L""));
    if (!line) {
      EXPECT_FALSE(line.error().message.empty());
    }
  }
}

}  // namespace
