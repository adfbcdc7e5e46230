// The pure and file-only pieces of assembly: caption line widths, output
// names and the task's subtitle script.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/narrate/output_name.h"
#include "app/narrate/subtitle_script.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

namespace fs = std::filesystem;

TEST(SubtitleLineWidthTest, FollowsTheFontSize) {
  struct Case {
    int fontSize;
    int width;
  };
  // The sizes sit on both sides of the steps: 60 still gives 40 and 61 drops to 36, which holds at
  // 70 and gives way to 33 at 71. Sizes 120 and 200 share 20, so the width does not go on
  // shrinking with the font.
  for (Case c : std::vector<Case>{{0, 40}, {60, 40}, {61, 36}, {65, 36}, {70, 36}, {71, 33}, {80, 30},
                                  {120, 20}, {200, 20}}) {
    EXPECT_EQ(narrate::SubtitleLineWidth(c.fontSize), c.width) << "font size " << c.fontSize;
  }
}

TEST(RemarksStemTest, TakesTheLastPartWithoutItsExtension) {
  struct Case {
    std::string remarks;
    std::string stem;
  };
  // Only the forward slash separates parts, and trailing ones are ignored, so "a/b//" gives "b"; a
  // label of nothing but a slash is kept. A dot with a backslash after it does not start an
  // extension, which leaves "dotted.dir\clip" whole, while ".hidden" is all extension and gives an
  // empty stem.
  for (const Case& c : std::vector<Case>{{"trip/day1.final.mov", "day1.final"},
                                         {"movie.mp4", "movie"},
                                         {"no extension", "no extension"},
                                         {"folder/", "folder"},
                                         {"a/b//", "b"},
                                         {"/", "/"},
                                         {"win\\dir\\clip.avi", "win\\dir\\clip"},
                                         {"dotted.dir\\clip", "dotted.dir\\clip"},
                                         {".hidden", ""}}) {
    EXPECT_EQ(narrate::RemarksStem(c.remarks), c.stem) << c.remarks;
  }
}

// The tests look for their files at relative paths such as output/day1.final.mp4, so they depend
// on the working directory.
class OutputNameTest : public testsupport::TempDirTest {
 protected:
  static types::ClipNarrate Bundle(std::string remarks) {
    types::ClipNarrate bundle;
    bundle.Task.ID = 42;
    // Video is optional and has to be created before its Remarks can be set.
    bundle.Task.Video.emplace();
    bundle.Task.Video->Remarks = std::move(remarks);
    return bundle;
  }
};

TEST_F(OutputNameTest, ReservesTheNameAndUsesTheTaskIdOnlyWhenItIsTaken) {
  // Each call leaves a file behind that the next one sees, so the order of the calls in this test
  // matters.
  EXPECT_EQ(narrate::GenerateOutputFileName(Bundle("trip/day1.final.mov")), "day1.final.mp4");
  EXPECT_TRUE(fs::exists("output/day1.final.mp4")) << "the name is reserved by creating the file";
  EXPECT_EQ(narrate::GenerateOutputFileName(Bundle("trip/day1.final.mov")), "day1.final_42.mp4");
  // The same task again overwrites its own older output.
  EXPECT_EQ(narrate::GenerateOutputFileName(Bundle("trip/day1.final.mov")), "day1.final_42.mp4");
}

TEST_F(OutputNameTest, LabelsFromTheServiceStayInsideTheOutputFolder) {
  struct Case {
    std::string remarks;
    std::string name;  // empty: a random UUID name
  };
  // Cleaning works on the stem: slashes, backslashes and line breaks are removed, so "..\..\evil"
  // becomes "....evil", a harmless-looking plain name with no folder in it. Where nothing usable
  // is left, as with "/" or "..", a random name takes over.
  for (const Case& c : std::vector<Case>{{"/", ""},
                                         {"..", ""},
                                         {"../..", ""},
                                         {"a/b", "b.mp4"},
                                         {"..\\..\\evil.mov", "....evil.mp4"},
                                         {"-rf.mov", "-rf.mp4"},
                                         {"line\nbreak.mov", "linebreak.mp4"}}) {
    auto name = narrate::GenerateOutputFileName(Bundle(c.remarks));
    ASSERT_TRUE(name) << c.remarks;
    if (c.name.empty()) {
      // A UUID in text form has 36 characters, and ".mp4" adds 4.
      EXPECT_EQ(name->size(), 36u + 4u) << c.remarks << " gave " << *name;
    } else {
      EXPECT_EQ(*name, c.name) << c.remarks;
    }
    EXPECT_EQ(name->find('/'), std::string::npos) << c.remarks;
    EXPECT_TRUE(fs::is_regular_file(fs::path("output") / *name)) << c.remarks;
  }
}

TEST_F(OutputNameTest, TwoTasksWithOneLabelAtOnceGetTwoFiles) {
  std::vector<std::string> names(2);
  {
    // The jthreads join when this vector is destroyed at the end of the block, so both names are
    // finished before they are compared below. The names vector already has its final size and
    // each thread writes only its own element, so no lock is needed.
    std::vector<std::jthread> tasks;
    for (int i = 0; i < 2; ++i) {
      // The loop variable is captured by value because it changes while the threads run.
      tasks.emplace_back([&names, i] {
        auto bundle = Bundle("same.mov");
        bundle.Task.ID = 100 + i;
        names[i] = narrate::GenerateOutputFileName(bundle).value_or("");
      });
    }
  }
  // A failed call gives an empty name, so two failures would be equal and caught here. Otherwise
  // one task holds same.mp4 and the other a name with its own id.
  EXPECT_NE(names[0], names[1]);
  EXPECT_TRUE(names[0] == "same.mp4" || names[1] == "same.mp4");
}

TEST_F(OutputNameTest, NoLabelGivesARandomUuidName) {
  types::ClipNarrate noVideo;
  // Covers both ways of having no label: a video with empty remarks, and a task with no video at
  // all.
  for (const types::ClipNarrate& bundle : {Bundle(""), noVideo}) {
    std::string name = narrate::GenerateOutputFileName(bundle).value_or("");
    ASSERT_EQ(name.size(), 36u + 4u) << name;
    EXPECT_TRUE(name.ends_with(".mp4")) << name;
    // The first group of a UUID has 8 digits, so its first hyphen is at index 8.
    EXPECT_EQ(name[8], '-') << name;
  }
  // If both calls failed they would both give "a" and the check would fail, so this also proves
  // that at least one succeeded.
  EXPECT_NE(narrate::GenerateOutputFileName(Bundle("")).value_or("a"), narrate::GenerateOutputFileName(Bundle("")).value_or("a"));
}

class SubtitleScriptTest : public testsupport::TempDirTest {
 protected:
  // Times are in seconds: newStart is the place in the finished film, clipStart and clipEnd the
  // range in the source, and speech the length of the spoken audio, with 0 for none.
  static types::NarrateSegment Segment(double newStart, double clipStart, double clipEnd, double speech,
                                       std::string narration, int ost = 0) {
    types::NarrateSegment segment;
    segment.NewStart = newStart;
    segment.ClipStart = clipStart;
    segment.ClipEnd = clipEnd;
    segment.AudioDuration = speech;
    segment.Narration = std::move(narration);
    segment.OST = ost;
    return segment;
  }

  static types::ClipNarrate Bundle(int plan) {
    types::ClipNarrate bundle;
    // The id names the script, so the tests expect temp/subtitle/7.ass.
    bundle.Task.ID = 7;
    bundle.Task.Plan = plan;
    return bundle;
  }

  static int Count(const std::string& text, const std::string& piece) {
    int count = 0;
    // The search resumes one character after each match, so overlapping occurrences count too.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
  }

  static types::Subtitle Style(std::string position) {
    types::Subtitle style;
    style.FontSize = 60;
    style.Position = std::move(position);
    return style;
  }

  static duration::VideoInfo Info() {
    duration::VideoInfo info;
    info.W = 160;
    info.H = 120;
    info.D = 3;
    return info;
  }

  duration::VideoInfo info_ = Info();
};

TEST_F(SubtitleScriptTest, WritesOneScriptWithAByteOrderMarkAndOneHeader) {
  types::Subtitle style = Style("bottom");
  // The second segment's clip runs from 5 s to 8 s in the source, so its caption lasts 3 s from
  // its new start at 2 s and ends at 5 s.
  std::vector<types::NarrateSegment> segments{Segment(0, 0, 2, 2, "第一句"), Segment(2, 5, 8, 0, "第二句")};
  auto path = narrate::GenSubTitle(Bundle(1), segments, style, info_);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(fs::path(*path), fs::current_path() / "temp/subtitle/7.ass");
  auto text = util::ReadFile(*path);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("\xEF\xBB\xBF[Script Info]")) << text->substr(0, 20);
  // Two segments went in, so a header written per segment would give 2.
  EXPECT_EQ(Count(*text, "[Script Info]"), 1);
  EXPECT_NE(text->find("第一句"), std::string::npos);
  // The second segment has no speech: it shows for its clip's length, from 2 s.
  EXPECT_NE(text->find("00:00:02.00,00:00:05.00,Default"), std::string::npos) << *text;
  EXPECT_FALSE(style.Font.empty()) << "the builder's default font is written back";
}

TEST_F(SubtitleScriptTest, SegmentsWithoutACaptionGiveNoScript) {
  types::Subtitle style = Style("");
  // Each segment lacks a caption for a different reason: a clip range of no length even though it
  // has speech, empty text, original sound under plan 1, and a clip of only 0.05 s without speech.
  std::vector<types::NarrateSegment> segments{
      Segment(0, 0, 0, 2, "no range"),      Segment(0, 0, 2, 2, ""),
      Segment(0, 1, 3, 0, "original", 1),   Segment(0, 1, 1.05, 0, "too short"),
  };
  auto path = narrate::GenSubTitle(Bundle(1), segments, style, info_);
  ASSERT_TRUE(path) << path.error().message;
  // Having nothing to show is a success with an empty path, not an error, and no file is left
  // behind.
  EXPECT_EQ(*path, "");
  EXPECT_FALSE(fs::exists("temp/subtitle/7.ass"));

  // With plan 3 an original-sound segment's text is a caption as well.
  path = narrate::GenSubTitle(Bundle(3), segments, style, info_);
  ASSERT_TRUE(path) << path.error().message;
  auto text = util::ReadFile(*path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("original"), std::string::npos);
  // The plan lifts only the original-sound rule; the segment of 0.05 s is still left out.
  EXPECT_EQ(text->find("too short"), std::string::npos);
}

TEST_F(SubtitleScriptTest, AFolderThatCannotBeMadeIsReported) {
  // The temporary stream closes the file at the end of this statement. A regular file named temp
  // then makes it impossible to create temp/subtitle.
  std::ofstream("temp") << "a file where the folder should be";
  types::Subtitle style = Style("");
  std::vector<types::NarrateSegment> segments{Segment(0, 0, 2, 2, "text")};
  auto path = narrate::GenSubTitle(Bundle(1), segments, style, info_);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().message.starts_with("生成字幕临时文件失败：")) << path.error().message;
}

TEST_F(SubtitleScriptTest, AScriptThatCannotBeWrittenIsReported) {
  // The parent folder exists here, so the folder step succeeds and the error must come from
  // opening the script for writing.
  fs::create_directories("temp/subtitle/7.ass");  // a folder in the file's place
  types::Subtitle style = Style("");
  std::vector<types::NarrateSegment> segments{Segment(0, 0, 2, 2, "text")};
  auto path = narrate::GenSubTitle(Bundle(1), segments, style, info_);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().message.starts_with("写入字幕临时文件失败：")) << path.error().message;
}

}  // namespace
