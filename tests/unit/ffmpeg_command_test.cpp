// The argument order and the presence rules of the FFmpeg command builder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/ffmpeg/ffmpeg.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "common/platform/platform.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

using Args = std::vector<std::string>;

// fill changes a record that already has its output set. expected holds the arguments alone,
// without the path of the program.
struct CommandCase {
  const char* name;
  std::function<void(ffmpeg::Ffmpeg&)> fill;
  Args expected;
};

// Several cases call the setters in a different order from the expected arguments, which shows
// that Getcommand decides the order: -ss comes first although AddSS was called last. Maps are the
// exception among themselves and keep call order, 1:a before 0:v. A value that was set is written
// even when it is 0 or empty, and a duration is rounded to three decimals, so 1/3 becomes 0.333.
const CommandCase kCases[] = {
    {"OnlyOutput", [](ffmpeg::Ffmpeg&) {}, {"-y", "out.mp4"}},
    {"SeekThenConcatListBeforeInputs",
     [](ffmpeg::Ffmpeg& f) { f.AddInput("b.mp4").AddConcatFile("list.txt").AddSS("1.5"); },
     {"-ss", "1.5", "-f", "concat", "-safe", "0", "-i", "list.txt", "-i", "b.mp4", "-y", "out.mp4"}},
    {"FilterChainsJoinedBySemicolon",
     [](ffmpeg::Ffmpeg& f) { f.AddFilter("a").AddFilter("b").AddFilter("c"); },
     {"-filter_complex", "a;b;c", "-y", "out.mp4"}},
    {"ZeroIsEmittedAbsentIsNot", [](ffmpeg::Ffmpeg& f) { f.AddCrf(0).AddAr(0); },
     {"-ar", "0", "-crf", "0", "-y", "out.mp4"}},
    {"DurationWithThreeDecimals", [](ffmpeg::Ffmpeg& f) { f.AddT(1.0 / 3); }, {"-t", "0.333", "-y", "out.mp4"}},
    {"DurationPaddedToThreeDecimals", [](ffmpeg::Ffmpeg& f) { f.AddT(2.5); }, {"-t", "2.500", "-y", "out.mp4"}},
    {"MapsAfterAudioFilterBeforeShortest",
     [](ffmpeg::Ffmpeg& f) { f.AddShortest().AddMap("1:a").AddFilterA("volume=80/100").AddMap("0:v"); },
     {"-filter:a", "volume=80/100", "-map", "1:a", "-map", "0:v", "-shortest", "-y", "out.mp4"}},
    {"EmptyTextIsStillEmitted", [](ffmpeg::Ffmpeg& f) { f.AddPreset(""); }, {"-preset", "", "-y", "out.mp4"}},
    {"SingleValueSetterReplaces", [](ffmpeg::Ffmpeg& f) { f.AddCV("libx264").AddCV("copy"); },
     {"-c:v", "copy", "-y", "out.mp4"}},
    {"EveryFieldInItsPlace",
     [](ffmpeg::Ffmpeg& f) {
       // Sets one value for each option, so a field that is dropped or moved changes the expected
       // list. AddT(4) must come out as 4.000.
       f.AddSS("3").AddConcatFile("l.txt").AddInput("a").AddInput("b").AddT(4).AddCV("cv").AddPreset("p");
       f.AddCA("ca").AddAr(44100).AddAc(2).AddQv(2).AddBv("500k").AddBa("128k").AddR(30).AddCrf(18);
       f.AddVframes(1).AddFilter("f1").AddFilterA("fa").AddMap("m").AddShortest().AddAn().AddFormat("mp3");
       f.AddAvoidNegative("make_zero");
       f.Qa = 4;
       f.Acodec = "ac";
       f.C = "c";
       // This gives a -safe of its own after -crf, separate from the one that always accompanies
       // the concat list.
       f.Safe = 0;
       f.StreamLoop = -1;
       f.Threads = 2;
       // These pairs come after the named options and just before -y. Each key carries its own
       // dash, as it is written unchanged.
       f.Options = std::map<std::string, std::string>{{"-movflags", "faststart"}};
     },
     {"-ss", "3",        "-f",        "concat",    "-safe",
      "0",   "-i",       "l.txt",     "-i",        "a",
      "-i",  "b",        "-t",        "4.000",     "-c:v",
      "cv",  "-preset",  "p",         "-c:a",      "ca",
      "-q:a", "4",       "-acodec",   "ac",        "-ar",
      "44100", "-ac",    "2",         "-q:v",      "2",
      "-b:v", "500k",    "-b:a",      "128k",      "-r",
      "30",  "-c",       "c",         "-crf",      "18",
      "-safe", "0",      "-vframes",  "1",         "-filter_complex",
      "f1",  "-filter:a", "fa",       "-map",      "m",
      "-stream_loop", "-1", "-shortest", "-an",    "-threads",
      "2",   "-f",       "mp3",       "-avoid_negative_ts", "make_zero",
      "-movflags", "faststart", "-y", "out.mp4"}},
};

class GetcommandTest : public ::testing::TestWithParam<CommandCase> {};

// The output is set before fill runs, yet it must come last, right after -y, in each expected
// list.
TEST_P(GetcommandTest, BuildsTheArgumentsInOrder) {
  ffmpeg::Ffmpeg record = ffmpeg::NewFfmpeg();
  record.AddOutput("out.mp4");
  GetParam().fill(record);
  EXPECT_EQ(record.Getcommand(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetcommandTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NewFfmpeg, NamesOnlyTheTool) {
  ffmpeg::Ffmpeg record = ffmpeg::NewFfmpeg();
  EXPECT_EQ(record.Path, ffmpeg::ToolPath("ffmpeg"));
  EXPECT_TRUE(record.Inputs.empty());
  // Tests whether the values are present, not what they hold, because a present but empty value
  // would still be written.
  EXPECT_FALSE(record.Maps || record.Filters || record.SS || record.T || record.CV);
  // The output is written even when it is empty. The outer parentheses keep the macro from
  // splitting the braces at the comma.
  EXPECT_EQ(record.Getcommand(), (Args{"-y", ""}));
}

class ToolPathTest : public testsupport::TempDirTest {};

TEST_F(ToolPathTest, PrefersTheToolBesideTheApplication) {
  // No ffmpeg/bin folder exists yet, so the bare name is returned.
  EXPECT_EQ(ffmpeg::ToolPath("ffmpeg"), "ffmpeg");  // looked up on PATH
  ASSERT_TRUE(util::MkdirAll("ffmpeg/bin", 0755));
  std::string beside = "./ffmpeg/bin/ffprobe" + platform::ExecutableSuffix();
  // An empty file is enough, so the choice rests on the file being there, not on running it. The
  // string_view matters for clarity: WriteFile treats empty content as valid and only absent
  // content as an error.
  ASSERT_TRUE(util::WriteFile(beside, std::string_view("")));
  EXPECT_EQ(ffmpeg::ToolPath("ffprobe"), beside);
  // Each tool is looked up by itself: ffprobe being there does not change the answer for ffmpeg.
  EXPECT_EQ(ffmpeg::ToolPath("ffmpeg"), "ffmpeg");
}

// With no tool beside the program and none on the search path, the error
// says which files to put where, naming the folder in full.
TEST_F(ToolPathTest, AMissingToolSaysWhereToPutIt) {
  // The search path now holds only the test's own folder, which contains no tools, so the bare
  // name cannot be found.
  testsupport::ScopedEnv emptyPath("PATH", dir().string().c_str());
  std::string output;
  base::Status ran = ffmpeg::RunProcess(ffmpeg::ToolPath("ffprobe"), {"-version"}, ffmpeg::Capture::kCombined,
                                        std::stop_token(), output);
  ASSERT_FALSE(ran);
  const std::string& message = ran.error().message;
  // Both file names must appear although only ffprobe was started, since the user needs the pair.
  EXPECT_NE(message.find("ffmpeg" + platform::ExecutableSuffix() + " 和 ffprobe" + platform::ExecutableSuffix()),
            std::string::npos) << message;
  EXPECT_NE(message.find(ffmpeg::WhereToPutTools()), std::string::npos) << message;
  // make_preferred uses the platform's separator, so the folder is compared in the form the user
  // would see.
  std::string folder = (std::filesystem::path(dir()) / "ffmpeg" / "bin").make_preferred().string();
  EXPECT_NE(message.find(folder), std::string::npos) << message;
}

}  // namespace
