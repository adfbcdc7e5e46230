// Reading subtitle files into dialogue lines, and their encodings.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "service/analysis/analysis.h"

namespace localservice::analysis {
// Sits in DialogueLine's own namespace because GoogleTest finds PrintTo by argument-dependent
// lookup; a failed comparison then shows times and text instead of raw bytes.
void PrintTo(const DialogueLine& line, std::ostream* out) {
  *out << "{" << line.start << ", " << line.end << ", \"" << line.text << "\"}";
}
}  // namespace localservice::analysis

namespace {

using localservice::analysis::DialogueLine;
using localservice::analysis::ParseSubtitles;
using localservice::analysis::SubtitleFormat;

// One subtitle text with the lines expected from it. The name becomes part of the test's name, so
// it must be unique and made of letters, digits or underscores.
struct Case {
  const char* name;
  SubtitleFormat format;
  const char* text;
  std::vector<DialogueLine> lines;
};


void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SubtitleCases : public ::testing::TestWithParam<Case> {};

// The vectors are compared whole, so the order of the lines, their exact times and the joined text
// all count.
TEST_P(SubtitleCases, ReadsTheLines) {
  EXPECT_EQ(ParseSubtitles(GetParam().text, GetParam().format), GetParam().lines);
}

// The first literal is split after the byte order mark because a hex escape takes in following hex
// digits, and would swallow the "1". Times become seconds: 00:01:02,250 is 62.25. Cues come out
// sorted by start, and a cue is dropped when its text is empty without tags or its end precedes
// its start. In the ASS case Text is the tenth field, so only the first nine commas separate
// fields and the one inside the fad tag does not. The repeated Dialogue gives one line, and the
// drawing between p1 and p0 is not text.
INSTANTIATE_TEST_SUITE_P(
    Formats, SubtitleCases,
    ::testing::Values(
        Case{"SrtWithTagsAndTwoLines", SubtitleFormat::kSrt,
             "\xEF\xBB\xBF" "1\r\n00:00:01,500 --> 00:00:03,000\r\n<i>你好</i>\r\nHello\r\n\r\n"
             "2\r\n00:01:02,250 --> 00:01:04,000 X1:0 X2:100\r\n{\\an8}我们走吧 &amp; 快点\r\n",
             {{1.5, 3, "你好 Hello"}, {62.25, 64, "我们走吧 & 快点"}}},
        Case{"SrtWithoutBlankLinesOrderedByStart", SubtitleFormat::kSrt,
             "1\n00:00:05,000 --> 00:00:06,000\n第二句\n2\n00:00:01,000 --> 00:00:02,000\n第一句\n",
             {{1, 2, "第一句"}, {5, 6, "第二句"}}},
        Case{"SrtDropsEmptyAndBackwardCues", SubtitleFormat::kSrt,
             "1\n00:00:01,000 --> 00:00:02,000\n<b></b>\n\n2\n00:00:04,000 --> 00:00:03,000\n倒着\n\n"
             "3\n00:00:07,000 --> 00:00:08,000\n留下\n",
             {{7, 8, "留下"}}},
        Case{"VttWithIdentifiersNotesAndShortTimes", SubtitleFormat::kVtt,
             "WEBVTT\n\nNOTE a comment\n\nintro\n00:01.000 --> 00:02.500 align:start\n<v 小明>出发</v>\n\n"
             "01:00:00.000 --> 01:00:01.000\n<c.yellow>一小时后</c>\n",
             {{1, 2.5, "出发"}, {3600, 3601, "一小时后"}}},
        Case{"AssWithItsOwnFieldOrderAndCommas", SubtitleFormat::kAss,
             "[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Style, Start, End, Name, MarginL, MarginR, "
             "MarginV, Effect, Text\n"
             "Dialogue: 0,Default,0:00:02.50,0:00:04.00,,0,0,0,,{\\fad(200,200)}等等，别走\\N你听我说\n"
             "Comment: 0,Default,0:00:05.00,0:00:06.00,,0,0,0,,不算\n"
             "Dialogue: 0,Default,0:00:02.50,0:00:04.00,,0,0,0,,{\\fad(200,200)}等等，别走\\N你听我说\n"
             "Dialogue: 0,Default,0:00:07.00,0:00:08.00,,0,0,0,,{\\p1}m 0 0 l 100 0{\\p0}好\n",
             {{2.5, 4, "等等，别走 你听我说"}, {7, 8, "好"}}},
        Case{"NoKnownLayout", SubtitleFormat::kSrt, "just some words\nand more\n", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SubtitleEncoding, BringsChineseEncodingsToUtf8) {
  // "你好" in GBK, in UTF-16 little-endian with its mark, and as UTF-8.
  auto gbk = localservice::analysis::SubtitleTextToUtf8("\xC4\xE3\xBA\xC3");
  // These bytes cannot pass as UTF-8: C4 would need a following byte from 80 to BF, and E3 is
  // outside that range.
  ASSERT_TRUE(gbk) << gbk.error().message;
  EXPECT_EQ(*gbk, "你好");
  // FF FE marks little-endian, so 60 4F reads as U+4F60 and 7D 59 as U+597D, the two characters
  // expected.
  auto utf16 = localservice::analysis::SubtitleTextToUtf8(std::string("\xFF\xFE\x60\x4F\x7D\x59", 6));
  ASSERT_TRUE(utf16) << utf16.error().message;
  EXPECT_EQ(*utf16, "你好");
  EXPECT_EQ(localservice::analysis::SubtitleTextToUtf8("\xEF\xBB\xBF你好").value(), "你好");
}

TEST(SubtitleEncoding, RefusesBytesInNoKnownEncoding) {
  // FF never occurs in UTF-8 and is no GBK lead byte, and FF FF is not a UTF-16 byte order mark,
  // so each supported encoding is ruled out.
  auto text = localservice::analysis::SubtitleTextToUtf8("\xFF\xFF\xFF\x80");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "字幕文件的编码无法识别（支持 UTF-8、UTF-16 和 GBK）");
}

TEST(SubtitleFormatOfPath, FollowsTheExtension) {
  using localservice::analysis::FormatOfPath;
  // The case of the extension does not matter, and .ssa shares the ASS reader. Only the last
  // extension decides, so film.zh.vtt is VTT.
  EXPECT_EQ(FormatOfPath("/a/film.ASS"), SubtitleFormat::kAss);
  EXPECT_EQ(FormatOfPath("film.ssa"), SubtitleFormat::kAss);
  EXPECT_EQ(FormatOfPath("film.zh.vtt"), SubtitleFormat::kVtt);
  EXPECT_EQ(FormatOfPath("film.srt"), SubtitleFormat::kSrt);
}

TEST(ScriptsJson, WritesTimeTextsThePagesReadBack) {
  // Times are rounded to whole milliseconds: 0.0004 s becomes 00.000, and 3725.0625 s, which is 1
  // h 2 min 5.0625 s, becomes 01:02:05.063. dump writes the keys in alphabetical order, which puts
  // end before start.
  nlohmann::json scripts = localservice::analysis::ScriptsJson({{0.0004, 61.5, "开场"}, {3725.0625, 3726, "尾声"}});
  EXPECT_EQ(scripts.dump(), R"([{"end":"00:01:01.500","start":"00:00:00.000","text":"开场"},)"
                            R"({"end":"01:02:06.000","start":"01:02:05.063","text":"尾声"}])");
}

TEST(AnalysisRecord, SurvivesJsonAndReadsOldRecords) {
  localservice::analysis::Analysis analysis;
  analysis.duration = 90.5;
  analysis.width = 1280;
  analysis.height = 720;
  analysis.hasAudio = true;
  analysis.cuts = {3, 7.5};
  analysis.loudness = {-20, -90};
  analysis.lines = {{1, 2, "台词"}};
  analysis.subtitleSource = "/m/film.srt";
  analysis.warnings = {"提示"};
  auto back = nlohmann::json(analysis).get<localservice::analysis::Analysis>();
  // Comparing the JSON of both sides makes a value lost or altered on the way back show up as a
  // difference.
  EXPECT_EQ(nlohmann::json(back), nlohmann::json(analysis));
  // A record that holds only a duration must still load, with the absent fields left at their
  // defaults instead of raising an error.
  auto old = nlohmann::json::parse(R"({"duration": 12})").get<localservice::analysis::Analysis>();
  EXPECT_EQ(old.duration, 12);
  EXPECT_TRUE(old.cuts.empty());
}

}  // namespace
