// Splitting narration into caption lines and timing the lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clip/subtitle_chars.h"
#include "app/clip/subtitle_split.h"
#include "app/clip/subtitle_timing.h"

namespace {

using Lines = std::vector<std::string>;

// `count` Han characters without punctuation, all different so that a lost
// or repeated character shows.
std::string hanText(int count) {
  const std::string han[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
  std::string text;
  for (int i = 0; i < count; ++i) text += han[i % 10];
  return text;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

TEST(IntelligentSplit, BreaksAtPunctuationAndChineseSpaces) {
  struct Case {
    std::string text;
    Lines pieces;
  };
  // A space splits only while the text gathered before it is mainly Chinese. "你好 世界" therefore
  // breaks, but in "Hello 你好 世界" the second space follows two Han characters and five Latin
  // letters, so it stays. Pieces are trimmed and empty ones dropped, which is why punctuation
  // alone gives no lines.
  const Case cases[] = {
      {"你好，世界。今天天气很好", {"你好", "世界", "今天天气很好"}},
      {"你好 世界", {"你好", "世界"}},
      {"Hello world", {"Hello world"}},
      {"Hello, world. This is fine", {"Hello", "world", "This is fine"}},
      {"Wait…你好、世界？是的！", {"Wait", "你好", "世界", "是的"}},
      {"他说\"走吧\"", {"他说", "走吧"}},
      {"  leading  inner\tspaces \n", {"leading  inner\tspaces"}},
      {"Hello 你好 世界", {"Hello 你好 世界"}},  // the buffer never turns mainly Chinese
      {"，，。！", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::intelligentSplit(c.text), c.pieces) << c.text;
}

TEST(SplitEvenly, HalvesNearTheMiddleOfTheWidth) {
  struct Case {
    std::string text;
    int maxWidth;
    Lines lines;
  };
  // Text within the limit is returned whole; wider text is cut near half its width. "你好你好abcdefgh"
  // has 16 columns, so half is 8, and the cut gives 9 and 7: close to the middle is enough. A
  // single character is never cut, even if it is wider than the limit.
  const Case cases[] = {
      {"你好", 40, {"你好"}},
      {"一二三", 5, {"一", "二三"}},
      {"aaaa bbbbb", 5, {"aaaa", "bbbbb"}},          // the space at the cut is trimmed
      {"你好你好abcdefgh", 10, {"你好你好a", "bcdefgh"}},  // search moves left
      {"abcdefgh你好你好", 10, {"abcdefg", "h你好你好"}},  // search moves right
      {"hello world foo bar", 10, {"hello wor", "ld foo bar"}},
      {"ab", 0, {"a", "b"}},  // a limit below 2 stops at single characters
      {"你", 1, {"你"}},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::splitEvenly(c.text, c.maxWidth), c.lines) << c.text;
}

TEST(SplitEvenly, FiftyHanCharactersGiveFourBalancedLines) {
  const std::string text = hanText(50);
  const Lines lines = clip::splitEvenly(text, 40);
  ASSERT_EQ(lines.size(), 4u);
  // 50 characters take 100 columns and are halved to 25 and 25. Each half still needs 50 columns,
  // over the limit of 40, so it is cut again into 12 and 13 characters, or 24 and 26 columns.
  const int expectedWidths[] = {24, 26, 24, 26};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(clip::getDisplayWidth(lines[i]), expectedWidths[i]) << i;
  // Han text has no spaces to trim, so the lines together must give back the whole input.
  EXPECT_EQ(joined(lines), text);
}

TEST(MergeShortSegments, JoinsNonChinesePiecesThatFit) {
  struct Case {
    Lines list;
    int maxWidth;
    Lines merged;
  };
  // The joining space counts towards the width: "Hello world" needs 5 + 1 + 5 = 11 columns, so a
  // limit of 10 keeps the pieces apart and 11 joins them. In the third-last case "aaa bbb" already
  // fills 7 columns, so "ccc" starts a new line. Chinese pieces are not joined, and one in the
  // middle also keeps its neighbours apart.
  const Case cases[] = {
      {{}, 10, {}},
      {{"only"}, 1, {"only"}},
      {{"Hello", "world", "This is fine"}, 40, {"Hello world This is fine"}},
      {{"Hello", "world"}, 10, {"Hello", "world"}},
      {{"Hello", "world"}, 11, {"Hello world"}},
      {{"aaa", "bbb", "ccc"}, 7, {"aaa bbb", "ccc"}},
      {{"你好", "世界"}, 40, {"你好", "世界"}},
      {{"Hello", "你好", "world"}, 40, {"Hello", "你好", "world"}},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::mergeShortSegments(c.list, c.maxWidth), c.merged) << c.maxWidth;
}

TEST(FormatTime, WritesHoursMinutesSecondsAndRoundedHundredths) {
  struct Case {
    double seconds;
    std::string text;
  };
  // Hundredths are rounded apart from the seconds, with no carry: 1.996 has 99.6 hundredths, which
  // round to 100 and are written as "01.100" rather than "02.00".
  const Case cases[] = {
      {0, "00:00:00.00"},    {65.4, "00:01:05.40"},    {7.4, "00:00:07.40"},
      {3661.5, "01:01:01.50"}, {36000, "10:00:00.00"}, {2.125, "00:00:02.13"},  // half rounds away from zero
      {1.996, "00:00:01.100"},  // hundredths may reach 100
      {59.999, "00:00:59.100"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::formatTime(c.seconds), c.text) << c.seconds;
}

TEST(AutoCalculate, SharesTheDurationByWidth) {
  struct Case {
    std::string name;
    std::string text;
    int maxWidth;
    double start;
    double duration;
    std::vector<clip::CaptionEntry> entries;
  };
  // Each line's time is its share of the total width. "Hi，你好" gives widths 2 and 4, so of 3
  // seconds "Hi" gets 1 and "你好" gets 2. Pieces are merged before the time is shared, so the
  // English case has one entry for all 6 seconds. Text that leaves no pieces gives no entries.
  const Case cases[] = {
      {"english pieces merged", "Hello, world. This is fine", 40, 0, 6,
       {{"00:00:00.00", "00:00:06.00", "Hello world This is fine"}}},
      {"chinese pieces", "你好，世界。", 40, 10, 2,
       {{"00:00:10.00", "00:00:11.00", "你好"}, {"00:00:11.00", "00:00:12.00", "世界"}}},
      {"mixed widths", "Hi，你好", 40, 0, 3,
       {{"00:00:00.00", "00:00:01.00", "Hi"}, {"00:00:01.00", "00:00:03.00", "你好"}}},
      {"punctuation only", "，。！ ", 40, 0, 3, {}},
      {"empty", "", 40, 0, 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(clip::AutoCalculate(c.text, c.maxWidth, c.start, c.duration), c.entries) << c.name;
}

TEST(AutoCalculate, FiftyHanCharactersOverTenSeconds) {
  const std::string text = hanText(50);
  const auto entries = clip::AutoCalculate(text, 40, 5, 10);
  ASSERT_EQ(entries.size(), 4u);
  // Five times serve four entries, because each one ends where the next starts. Widths 24, 26, 24
  // and 26 out of 100 take 2.4, 2.6, 2.4 and 2.6 of the 10 seconds, counted from second 5.
  const char* times[] = {"00:00:05.00", "00:00:07.40", "00:00:10.00", "00:00:12.40", "00:00:15.00"};
  const int characters[] = {12, 13, 12, 13};
  std::string all;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].start, times[i]) << i;
    EXPECT_EQ(entries[i].end, times[i + 1]) << i;
    EXPECT_EQ(entries[i].text.size(), characters[i] * 3u) << i;  // three bytes per character
    all += entries[i].text;
  }
  EXPECT_EQ(all, text);
}

TEST(AutoCalculate, WideEnglishPieceIsHalvedThenNotRejoined) {
  // 30 columns with a limit of 20: halved, and the halves do not fit together again.
  const auto entries = clip::AutoCalculate("alpha beta gamma delta epsilon", 20, 0, 30);
  ASSERT_EQ(entries.size(), 2u);
  // The cut goes by columns and may fall inside a word, here after 15 of 30. Joining the halves
  // again would need 15 + 1 + 15 = 31 columns, over the limit of 20. Equal widths give each half
  // 15 seconds.
  EXPECT_EQ(entries[0].text, "alpha beta gamm");
  EXPECT_EQ(entries[1].text, "a delta epsilon");
  EXPECT_EQ(entries[0].end, "00:00:15.00");
  EXPECT_EQ(entries[1].end, "00:00:30.00");
}

}  // namespace
