/*
 * Checks what AppConfig does with the settings file, the clip document, the error log and the temp
 * and output folders, and how Config converts to JSON and picks a video encoder. The fixture tests
 * use relative paths such as ql/config.yaml and look at up to three places after a call: the bytes
 * on disk, the process-wide record behind config::Current(), and the captured log text. The save
 * calls return their error as text, where an empty string means success. The tests at the end
 * touch no files and so run without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "app/config/app_config.h"
#include "app/config/current.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using config::Config;

namespace {

using testsupport::Slurp;

// Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
// statement, so the file is complete when Put returns. Missing parent folders are not made and a
// failed write is not reported, so callers create the folder first.
void Put(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Masking with 07777 drops the file type bits and keeps the permissions: a regular file with
// st_mode 0100644 gives 0644. If stat fails, the expectation is recorded and the zeroed struct
// makes the result 0.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Each test works in its own folder, with a known umask, a zero current
// configuration and the log lines captured.
class AppConfigTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The umask belongs to the whole process. Fixing it at 022 makes the 0644 checks independent
    // of the environment, since a file requested with 0666 ends up as 0644.
    oldUmask_ = umask(022);
    // The current record outlives a test object, so it is reset here rather than left holding what
    // an earlier test in the same process saved.
    config::SetCurrent(Config{});
    previousLogger_ = spdlog::default_logger();
    // The sink keeps a reference to log_, so this logger must not stay the default one after the
    // fixture is gone.
    auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
    // Only the message is printed, without time or level, so tests can compare whole lines. The
    // logger still ends each line with a newline.
    logger->set_pattern("%v");
    spdlog::set_default_logger(logger);
  }
  // Undoes SetUp in reverse order. The old logger comes back while log_ still exists, so no later
  // message is written to a destroyed stream.
  void TearDown() override {
    spdlog::set_default_logger(previousLogger_);
    umask(oldUmask_);
    TempDirTest::TearDown();
  }

  std::string logText() const { return log_.str(); }

  config::AppConfig appConfig;

 private:
  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> previousLogger_;
  mode_t oldUmask_ = 0;
};

// Fields follow the order of the YAML keys: width, height, theme, modelname, gpuup, cv, openproxy,
// concurrency. The empty modelname makes the save tests cover an empty text as well.
const Config kSample{1280, 720, "dark", "", true, "h264_nvenc", false, 3};

TEST_F(AppConfigTest, NoSettingsFileGivesZeroValuesAndOnlyMakesTheFolder) {
  EXPECT_EQ(appConfig.GetConfig(), Config{});
  EXPECT_TRUE(fs::is_directory("ql"));
  // Reading creates the folder but writes no default file, and a missing file is not logged as a
  // failure.
  EXPECT_FALSE(fs::exists("ql/config.yaml"));
  EXPECT_EQ(logText(), "");
}

TEST_F(AppConfigTest, GetConfigLogsADecodingFailureAndKeepsWhatLoaded) {
  fs::create_directory("ql");
  Put("ql/config.yaml", "width: wide\nheight: 600\ntheme: light\n");
  // Only width is lost, because "wide" is no number; height and theme on the following lines still
  // load.
  EXPECT_EQ(appConfig.GetConfig(), (Config{0, 600, "light", "", false, "", false, 0}));
  EXPECT_EQ(logText().rfind("Failed to unmarshal YAML: ", 0), 0u) << logText();

  // The bracket is never closed, so this is a syntax error rather than one bad value, and nothing
  // at all is loaded.
  Put("ql/config.yaml", "width: [1024\n");
  EXPECT_EQ(appConfig.GetConfig(), Config{});
  EXPECT_EQ(*config::Current(), Config{}) << "reading never changes the current configuration";
}

TEST_F(AppConfigTest, SaveConfigWritesTheFileAndReplacesTheCurrentRecord) {
  EXPECT_EQ(appConfig.SaveConfig(kSample), "");
  EXPECT_EQ(Slurp("ql/config.yaml"),
            "width: 1280\nheight: 720\ntheme: dark\nmodelname: \"\"\ngpuup: true\ncv: h264_nvenc\n"
            "openproxy: false\nconcurrency: 3\n");
  EXPECT_EQ(ModeOf("ql/config.yaml"), 0644u);
  EXPECT_EQ(*config::Current(), kSample);
  EXPECT_EQ(appConfig.GetConfig(), kSample);
}

TEST_F(AppConfigTest, AFailedSaveChangesNothing) {
  fs::create_directories("ql/config.yaml");  // a folder where the file should be
  // The folder makes the final rename fail. The current record is still zero afterwards, so it may
  // only be replaced once the file is in place.
  EXPECT_EQ(appConfig.SaveConfig(kSample), "rename ql/config.yaml: is a directory");
  EXPECT_EQ(*config::Current(), Config{});
  // SaveTheme has to read the file before it writes, so here it already fails at the reading step
  // and says so with its own prefix.
  EXPECT_EQ(appConfig.SaveTheme("light"), "读取配置失败: read ql/config.yaml: is a directory");
}

// GetConfig tolerates a damaged file, but SaveTheme writes the whole file back. Going on with
// partly loaded settings would wipe values such as the height of 700, so it must refuse.
TEST_F(AppConfigTest, SaveThemeNeverOverwritesSettingsItCannotRead) {
  fs::create_directory("ql");
  const std::string damaged = "width: [not a number\nheight: 700\n";
  Put("ql/config.yaml", damaged);
  std::string refused = appConfig.SaveTheme("dark");
  EXPECT_TRUE(refused.starts_with("读取配置失败: ")) << refused;
  EXPECT_EQ(Slurp("ql/config.yaml"), damaged);
}

TEST_F(AppConfigTest, SaveThemeRewritesOnlyTheThemeInTheFile) {
  ASSERT_EQ(appConfig.SaveConfig(kSample), "");
  // With the current record zeroed, the seven other settings can only come from the file. Had
  // SaveTheme started from memory, width would come back as 0 instead of 1280.
  config::SetCurrent(Config{});
  EXPECT_EQ(appConfig.SaveTheme("light"), "");

  Config expected = kSample;
  expected.theme = "light";
  EXPECT_EQ(appConfig.GetConfig(), expected);
  EXPECT_EQ(*config::Current(), Config{}) << "SaveTheme leaves the current configuration";
}

TEST_F(AppConfigTest, ClipConfigsDefaultAndVerbatimReads) {
  EXPECT_EQ(appConfig.GetClipConfigs(), R"({"configs":[]})");
  fs::create_directory("ql");
  // Reading does no validation; only SaveClipConfigs checks the format.
  Put("ql/clip_configs.json", "not json, returned as it is");
  EXPECT_EQ(appConfig.GetClipConfigs(), "not json, returned as it is");
}

TEST_F(AppConfigTest, SaveClipConfigsKeepsTheDocumentByteForByte) {
  // The uneven blanks, the extra key and the number 1.50 would not survive parsing and writing out
  // again, so the text itself has to be stored.
  const std::string document =
      "{ \"configs\" : [ {\"id\": 1718000000000, \"name\": \"预设\", \"param\": {\"a\": [1, 2]}} ],\n"
      "  \"extra\": {\"kept\": true},  \"n\": 1.50 }\n";
  EXPECT_EQ(appConfig.SaveClipConfigs(document), "");
  EXPECT_EQ(Slurp("ql/clip_configs.json"), document);
  EXPECT_EQ(ModeOf("ql/clip_configs.json"), 0644u);
  EXPECT_EQ(appConfig.GetClipConfigs(), document);
}

TEST_F(AppConfigTest, SaveClipConfigsRefusesBadDocumentsAndKeepsTheOldFile) {
  const std::string old = R"({"configs":[{"id":1}]})";
  ASSERT_EQ(appConfig.SaveClipConfigs(old), "");
  struct Case {
    const char* document;
    const char* error;  // a part of the decoder's complaint
  };
  // The cases go from the outside in: the text must parse with nothing after the value, the root
  // must be an object, "configs" must be a list, and each item must be an object. Items are
  // counted from 0, so the number in [{}, 1] is reported as "configs"[1].
  const Case cases[] = {
      {"", "unexpected end of input"},
      {"not json", "syntax error"},
      {R"({"configs":[]} trailing)", "syntax error"},
      {"[]", "expected an object, found array"},
      {"null", "expected an object, found null"},
      {R"({"other":[]})", "\"configs\": expected a list, found nothing"},
      {R"({"configs":{}})", "\"configs\": expected a list, found object"},
      {R"({"configs":"x"})", "\"configs\": expected a list, found string"},
      {R"({"configs":[{}, 1]})", "\"configs\"[1]: expected an object, found number"},
      {R"({"configs":[null]})", "\"configs\"[0]: expected an object, found null"},
  };
  for (const auto& c : cases) {
    std::string result = appConfig.SaveClipConfigs(c.document);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(result.rfind("配置格式错误: ", 0), 0u) << c.document << " -> " << result;
    EXPECT_NE(result.find(c.error), std::string::npos) << c.document << " -> " << result;
    EXPECT_EQ(Slurp("ql/clip_configs.json"), old) << c.document;
  }
}

TEST_F(AppConfigTest, LogErrToFileAppendsTheTextUnchanged) {
  appConfig.LogErrToFile("a");
  appConfig.LogErrToFile("b");
  // Neither a newline nor a time is added between two calls; a caller that wants separate lines
  // must put the newline in its text.
  EXPECT_EQ(Slurp("error.log"), "ab");
  EXPECT_EQ(ModeOf("error.log"), 0644u);
  appConfig.LogErrToFile("WebView2 runtime not installed\n");
  EXPECT_EQ(Slurp("error.log"), "abWebView2 runtime not installed\n");
  EXPECT_EQ(logText(), "");
}

// LogErrToFile gives its caller no result, so the log is the one place where a failure to open the
// file shows up.
TEST_F(AppConfigTest, LogErrToFileOnlyLogsItsOwnFailure) {
  fs::create_directory("error.log");
  appConfig.LogErrToFile("lost");
  EXPECT_EQ(logText(), "Failed to open log file: open error.log: is a directory\n");
}

TEST_F(AppConfigTest, ClearTempLeavesAnEmptyFolder) {
  // The folder does not exist yet. That counts as success, and the folder is created empty.
  EXPECT_TRUE(appConfig.ClearTemp("temp"));
  EXPECT_TRUE(fs::is_directory("temp"));
  EXPECT_TRUE(fs::is_empty("temp"));

  fs::create_directories("output/jianying/draft");
  Put("output/jianying/draft/draft.xml", "x");
  Put("output/a.mp4", "x");
  Put("keep.txt", "x");
  auto cleared = appConfig.ClearTemp("output");
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_TRUE(fs::is_directory("output"));
  EXPECT_TRUE(fs::is_empty("output"));
  EXPECT_TRUE(fs::exists("keep.txt"));
}

TEST_F(AppConfigTest, ClearTempOnlyEmptiesTheTempAndOutputFolders) {
  fs::create_directories("work/temp");
  Put("work/temp/a.wav", "x");
  Put("work/keep.txt", "x");
  // The working folder is now work itself, so ".", "../work" and "temp/.." all lead back to it.
  // Clearing any of them would take keep.txt along.
  fs::current_path("work");
  // Names are matched, not just checked for leaving the folder: "ql", "fonts" and "assets" are
  // plain subfolder names and are refused too.
  for (const char* name : {"", ".", "..", "../work", "temp/..", "/tmp", "ql", "fonts", "assets"}) {
    auto cleared = appConfig.ClearTemp(name);
    ASSERT_FALSE(cleared) << name;
    EXPECT_EQ(cleared.error().message, std::string("文件夹名称无效: ") + name);
  }
  EXPECT_TRUE(fs::exists("keep.txt"));
  EXPECT_TRUE(fs::exists("temp/a.wav"));
  fs::current_path("..");
}

TEST(ConfigJson, UsesTheInterfaceKeys) {
  nlohmann::json json = kSample;
  // JSON objects compare by key and value, so the order of the keys does not matter here, unlike
  // in the YAML file.
  EXPECT_EQ(json, nlohmann::json::parse(R"({"width":1280,"height":720,"theme":"dark","modelname":"","gpuup":true,
                                            "cv":"h264_nvenc","openproxy":false,"concurrency":3})"));
  EXPECT_EQ(json.get<Config>(), kSample);
}

TEST(ConfigJson, MissingAndNullKeysStayZero) {
  auto json = nlohmann::json::parse(R"({"width":1024,"theme":"light","cv":null,"unknown":[1]})");
  EXPECT_EQ(json.get<Config>(), (Config{1024, 0, "light", "", false, "", false, 0}));
  // A wrong type throws and yields no Config at all, whereas the YAML reader keeps the other
  // fields.
  EXPECT_THROW(nlohmann::json::parse(R"({"width":"wide"})").get<Config>(), nlohmann::json::type_error);
}

struct EncoderCase {
  bool gpuup;
  const char* cv;
  const char* expected;
};

TEST(VideoEncoder, IsTheGpuEncoderOnlyWhenItIsOnAndKnown) {
  // Both conditions must hold: with the switch off, a named encoder is ignored, and with an empty
  // name the switch has no effect. Either way the result falls back to libx264.
  const EncoderCase cases[] = {
      {true, "h264_nvenc", "h264_nvenc"},
      {false, "h264_nvenc", "libx264"},
      {true, "", "libx264"},
      {false, "", "libx264"},
  };
  for (const EncoderCase& c : cases) {
    EXPECT_EQ(config::VideoEncoder(Config{.gpuup = c.gpuup, .cv = c.cv}), c.expected) << c.gpuup << " " << c.cv;
  }
}

}  // namespace
