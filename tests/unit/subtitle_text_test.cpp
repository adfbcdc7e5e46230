// Character decoding, classes, widths and caption cleaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clip/subtitle_chars.h"
#include "app/clip/subtitle_clean.h"
#include "app/clip/subtitle_utf8.h"

namespace {

TEST(SubtitleUtf8, DecodesOneCharacterOrOneBadByte) {
  struct Case {
    std::string text;
    char32_t code;
    std::size_t length;
  };
  // Any malformed sequence yields U+FFFD and uses up one byte only, so decoding can pick up again
  // at the next byte. A real U+FFFD in the text has the same code but is three bytes long, so the
  // length is what tells the two apart.
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"你", 0x4F60, 3},
      {"\xF0\xA0\x80\x80", 0x20000, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xC0\x80", 0xFFFD, 1},          // overlong NUL
      {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong slash
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1},
      {"\x80", 0xFFFD, 1},              // lone continuation
      {"\xE4\xBD", 0xFFFD, 1},          // cut short at the end
      {"\xE4" "A", 0xFFFD, 1},          // sequence broken by ASCII
  };
  for (const Case& c : cases) {
    const clip::Character decoded = clip::DecodeCharacter(c.text, 0);
    // PrintToString escapes the bytes, since many of these texts are not valid UTF-8 and would
    // garble the failure message.
    EXPECT_EQ(decoded.code, c.code) << testing::PrintToString(c.text);
    EXPECT_EQ(decoded.bytes.size(), c.length) << testing::PrintToString(c.text);
  }
}

TEST(SubtitleUtf8, CharactersCoverEveryByte) {
  // The literal is split because "\xBDb" would be read as one longer hex escape.
  const std::string text = "a\xE4\xBD" "b你";
  std::vector<char32_t> codes;
  std::string joined;
  for (const clip::Character& c : clip::DecodeCharacters(text)) {
    codes.push_back(c.code);
    joined += c.bytes;
  }
  // The cut-off sequence E4 BD gives two bad characters, one for each byte. Each keeps its
  // original byte, which is why the joined text equals the input.
  EXPECT_EQ(codes, (std::vector<char32_t>{U'a', 0xFFFD, 0xFFFD, U'b', 0x4F60}));
  EXPECT_EQ(joined, text);
}

TEST(SubtitleUtf8, ValidatesWholeText) {
  EXPECT_TRUE(clip::IsValidUtf8(""));
  EXPECT_TRUE(clip::IsValidUtf8("你好, world"));
  EXPECT_TRUE(clip::IsValidUtf8("\xEF\xBF\xBD"));  // a real U+FFFD is valid
  EXPECT_FALSE(clip::IsValidUtf8("ok\xFF"));
  EXPECT_FALSE(clip::IsValidUtf8("\xED\xA0\x80"));
  EXPECT_FALSE(clip::IsValidUtf8("\xE4\xBD"));
}

TEST(SubtitleChars, HanFollowsTheScriptProperty) {
  struct Case {
    char32_t code;
    bool han;
  };
  // Many cases are neighbours on either side of a range's edge, such as 0x323AF and 0x323B0.
  // 0x3005 and 0x3007 count as Han while 0x3006 between them does not, so a test for whole blocks
  // would be wrong here.
  const Case cases[] = {
      {0x4E00, true},  {0x9FFF, true},   {0x3400, true},  {0x3005, true},  {0x3006, false}, {0x3007, true},
      {0x303B, true},  {0x303C, false},  {0x2E9A, false}, {0x2F00, true},  {0xF900, true},  {0xFA6E, false},
      {0x20000, true}, {0x2A6E0, false}, {0x2EBF0, true}, {0x323AF, true}, {0x323B0, false}, {U'A', false},
      {0x3042, false},  // hiragana
      {0xAC00, false},  // hangul
      {0xA000, false},  // Yi
      {0x3001, false},  // ideographic comma is punctuation
      {0xFF0C, false},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::IsHan(c.code), c.han) << std::hex << static_cast<unsigned>(c.code);
}

TEST(SubtitleChars, FullWidthIsHanOrTheFullwidthFormsBlock) {
  EXPECT_TRUE(clip::isFullWidth(0x4F60));
  // Both ends of the block count, 0xFF00 and 0xFFEF. U+FFFD lies outside it, so bytes that do not
  // decode are narrow.
  EXPECT_TRUE(clip::isFullWidth(0xFF00));
  EXPECT_TRUE(clip::isFullWidth(0xFF0C));
  EXPECT_TRUE(clip::isFullWidth(0xFFEF));
  EXPECT_FALSE(clip::isFullWidth(0xFFF0));
  EXPECT_FALSE(clip::isFullWidth(0xFFFD));
  EXPECT_FALSE(clip::isFullWidth(0x3002));  // 。
  EXPECT_FALSE(clip::isFullWidth(0x2026));  // …
  EXPECT_FALSE(clip::isFullWidth(0x201C));  // “
  EXPECT_FALSE(clip::isFullWidth(U'a'));
}

TEST(SubtitleChars, DisplayWidth) {
  struct Case {
    std::string text;
    int width;
  };
  // The fullwidth comma U+FF0C takes two columns, so "你好，" is 4 + 2 = 6. The marks in "、。…“" lie
  // outside that block and take one column each, 4 in all.
  const Case cases[] = {
      {"", 0},          {"abc", 3},        {"你好", 4},       {"你好，", 6},
      {"、。…“", 4},    {"ＡＢ", 4},       {"\xF0\xA0\x80\x80", 2},
      {"a\xFF" "b", 3}, {"\xE4\xBD", 2},   // each bad byte is one narrow character
  };
  for (const Case& c : cases) EXPECT_EQ(clip::getDisplayWidth(c.text), c.width) << c.text;
}

TEST(SubtitleChars, MainlyChineseNeedsMoreThanHalfHan) {
  struct Case {
    std::string text;
    bool mainly;
  };
  // Punctuation and tabs count as characters that are not Han: "“你好”，世界！" has 4 Han out of 8,
  // exactly half, and "你\t" has 1 out of 2, so both are false. "你好a" with 2 out of 3 is true.
  const Case cases[] = {
      {"", false},       {"   ", false},     {"你好", true},   {"你 好", true},   {"你好a", true},
      {"你好ab", false},  // exactly half
      {"你好 ab", false}, {"“你好”，世界！", false}, {"你\t", false}, {"Hello", false},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::isMainlyChinese(c.text), c.mainly) << c.text;
}

TEST(SubtitleChars, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(clip::TrimSpace("  a b \t\n"), "a b");
  // The ideographic space, and below it the no-break and em spaces, are several bytes long, so
  // trimming has to work on decoded characters. A bad byte is not white space and stays.
  EXPECT_EQ(clip::TrimSpace("\u3000你好\u3000"), "你好");
  EXPECT_EQ(clip::TrimSpace("\u00A0x\u2003"), "x");
  EXPECT_EQ(clip::TrimSpace(" \r\n "), "");
  EXPECT_EQ(clip::TrimSpace("\xFF "), "\xFF");
}

TEST(SubtitleClean, SanitizeReplacesBadBytesOnlyInInvalidText) {
  // Valid text comes back unchanged, even with a real U+FFFD in it. Once any byte is bad, each bad
  // byte becomes one space and so does a real U+FFFD, as the last case shows: "a" and two spaces.
  EXPECT_EQ(clip::sanitizeText("你好\uFFFD"), "你好\uFFFD");
  EXPECT_EQ(clip::sanitizeText("a\xFF" "b"), "a b");
  EXPECT_EQ(clip::sanitizeText("\xE4\xBD"), "  ");
  EXPECT_EQ(clip::sanitizeText("a\xFF\uFFFD"), "a  ");
}

TEST(SubtitleClean, FilterRemovesPunctuationAndSettlesSpaces) {
  struct Case {
    std::string text;
    std::string filtered;
  };
  // Punctuation is removed without leaving a gap, so "Don't" becomes "Dont". In other than mainly
  // Chinese text, a run of white space shrinks to one space and the ends are trimmed: a tab
  // followed by an ideographic space comes out as a single space.
  const Case cases[] = {
      {"“你好”，世界！", "你好世界"},
      {"Don't,  stop, now", "Dont stop now"},
      {"你好 世界。", "你好世界"},  // mainly Chinese: ASCII spaces go
      {"  Hello\t\u3000world  ", "Hello world"},
      {"他说：“走吧”…", "他说走吧"},
      {"‘Quote’ \"this\"; ok?", "Quote this ok"},
      {"!?.,;:、。？，；：！", ""},
      {"a\xFF" "b!", "a\xFF" "b"},  // bytes that do not decode are kept
  };
  for (const Case& c : cases) EXPECT_EQ(clip::filterPunctuationAndSpecialChars(c.text), c.filtered) << c.text;
}

}  // namespace
