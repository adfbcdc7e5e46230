// The workbench operations as the page calls them, against the fake service
// and real files: voice cloning, subtitle font downloads and the update check.
// HOME and the XDG folders point into the test's own folder, so the real
// user's token, fonts and caches are never touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program/state.h"
#include "app/core/fonts.h"
#include "common/request/download.h"
#include "app/shell/bridge.h"
#include "support/fake_service.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/base64.h"
#include "common/util/token.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;

// A real font to install; every Debian desktop has it.
const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Binary mode keeps the bytes as they are. A missing file reads as an empty string, so comparing
// it with real content fails instead of throwing.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry of a folder, hidden ones included; none when it is missing.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  // With an error code, a missing folder yields the end iterator and the loop does nothing; the
  // form without it would throw.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  return names;
}

// Drives the real application state through the bridge by operation name, as the page does, with
// the service address set to the fake one. Settings made in SetUp are undone in reverse: state,
// environment, folder.
class WorkbenchTest : public testsupport::TempDirTest {
 protected:
  // The environment comes first, because the token and the state created below must already see
  // the test's own folders.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir() / "home");
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("HOME", (dir() / "home").c_str()));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", (dir() / "data").c_str()));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CACHE_HOME", (dir() / "cache").c_str()));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", (dir() / "config").c_str()));
    ASSERT_TRUE(util::SetUserToken("token-1"));
    app::Settings settings;
    settings.serviceUrl = fake.BaseUrl();
    state = app::Init(settings);
    // Registers the operations under the names that Call uses, such as core.Core.CloneVoice.
    app::BindAll(bridge, *state);
  }
  // The state goes while its folders and variables still exist. The bridge was bound to *state, so
  // it must not be called after the reset.
  void TearDown() override {
    state.reset();
    env_.clear();
    TempDirTest::TearDown();
  }

  base::Result<json> Call(const std::string& name, const json& args) { return bridge.Call(name, args); }

  // The error text of a call that must fail.
  std::string ErrorOf(const std::string& name, const json& args) {
    auto result = Call(name, args);
    EXPECT_FALSE(result) << name << " " << args.dump() << " succeeded";
    // EXPECT_FALSE records a failure but does not leave the function, so a result that succeeded
    // still gets here and has no error to read.
    return result ? std::string() : result.error().message;
  }

  testsupport::FakeService fake;
  std::unique_ptr<app::State> state;
  shell::Bridge bridge;

 private:
  // Each entry sets a different variable, so the order in which clear drops them does not matter.
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
};

// The "data" object of a clone answer. CloneVoice is expected to hand it back to the page
// unchanged.
const json kCloned = {{"id", 12},
                      {"name", "我的声音"},
                      {"local_path", "sample.wav"},
                      {"clone_file_name", "clone_12.wav"},
                      {"created_at", 1700000000}};

TEST_F(WorkbenchTest, CloneAcceptsSamplesOfEightToTwentySeconds) {
  // Success is status 200 on this path; the next test shows that 2, which the speech path report
  // answers with, is refused here.
  fake.Reply("/aigc/voice/clone", Envelope({{"status", 200}, {"msg", "ok"}, {"data", kCloned}}));
  struct Case {
    double seconds;
    std::string refusal;  // empty when the sample is sent
  };
  // Both limits are inclusive. The check uses the exact length and only the message rounds it:
  // 7.96 is refused although it reads as 8.0, and 20.04 although it reads as 20.0.
  const Case cases[] = {
      {7.96, "音频时长8.0秒，必须在8-20秒之间"},
      {8.0, ""},
      {20.0, ""},
      {20.04, "音频时长20.0秒，必须在8-20秒之间"},
  };
  // How many samples should have reached the service so far: 0 after the first case, then 1, then
  // 2, and still 2 after the last refusal.
  size_t sent = 0;
  for (const Case& c : cases) {
    // to_string writes six decimals, as in "sample-7.960000.wav", so each case has a file of its
    // own.
    const std::string path = "sample-" + std::to_string(c.seconds) + ".wav";
    ASSERT_TRUE(testsupport::MakeAudio(path, c.seconds));
    auto answer = Call("core.Core.CloneVoice", json::array({path, "我的声音"}));
    if (!c.refusal.empty()) {
      ASSERT_FALSE(answer) << c.seconds;
      EXPECT_EQ(answer.error().message, c.refusal);
      EXPECT_EQ(fake.RequestsTo("/aigc/voice/clone").size(), sent) << c.seconds << " s reached the service";
      continue;
    }
    ASSERT_TRUE(answer) << c.seconds << ": " << answer.error().message;
    EXPECT_EQ(*answer, kCloned);
    auto requests = fake.RequestsTo("/aigc/voice/clone");
    ASSERT_EQ(requests.size(), ++sent);
    const auto& request = requests.back();
    EXPECT_EQ(request.Header("Authorization"), "token-1");
    // The path is sent as the page gave it, and the audio as Base64 of the whole file, compared
    // here with the bytes on disk.
    EXPECT_EQ(request.Json(),
              json({{"local_path", path}, {"name", "我的声音"}, {"spk_audio_base64", util::Base64Encode(Slurp(path))}}));
  }
  // Cloning never touches the local voice library.
  EXPECT_FALSE(fs::exists("assets/my"));
}

TEST_F(WorkbenchTest, CloneRefusalsSayWhy) {
  // Ten seconds lies well inside the limits, so the refusals in the table come from the service's
  // answer and not from the sample.
  ASSERT_TRUE(testsupport::MakeAudio("sample.wav", 10));
  struct Case {
    const char* name;
    FakeReply reply;
    std::string error;
  };
  // The service's own msg is passed on only when its JSON answer carries a refusing status. HTTP
  // failures and bodies that are not JSON give the bare text, and a null "data" counts as a
  // missing one.
  const std::vector<Case> cases = {
      {"usual success status", Envelope({{"status", 2}, {"msg", "成功"}, {"data", kCloned}}), "调用克隆接口失败: 成功"},
      {"refused", Envelope({{"status", 500}, {"msg", "音色数量已达上限"}}), "调用克隆接口失败: 音色数量已达上限"},
      {"http failure", FakeReply{502, "bad gateway", false, {}}, "调用克隆接口失败"},
      {"not json", FakeReply{200, "<html>busy</html>", false, {}}, "调用克隆接口失败"},
      {"no data", Envelope({{"status", 200}, {"msg", "ok"}}), "克隆接口响应缺少data字段"},
      {"null data", Envelope({{"status", 200}, {"data", nullptr}}), "克隆接口响应缺少data字段"},
      {"list data", Envelope({{"status", 200}, {"data", {1, 2}}}),
       "解析克隆接口data字段失败: array is not a JSON object"},
  };
  for (const Case& c : cases) {
    fake.Reply("/aigc/voice/clone", c.reply);
    EXPECT_EQ(ErrorOf("core.Core.CloneVoice", json::array({"sample.wav", "声音"})), c.error) << c.name;
  }

  // Bad input is refused before anything is sent.
  const size_t sent = fake.RequestsTo("/aigc/voice/clone").size();
  EXPECT_EQ(ErrorOf("core.Core.CloneVoice", json::array({"", "声音"})), "音频文件路径不能为空");
  EXPECT_EQ(ErrorOf("core.Core.CloneVoice", json::array({"sample.wav", ""})), "音色名称不能为空");
  EXPECT_TRUE(ErrorOf("core.Core.CloneVoice", json::array({"missing.wav", "声音"})).starts_with("获取音频时长失败: "));
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next call reads it.
  std::ofstream("noise.wav") << "not audio at all";
  EXPECT_TRUE(ErrorOf("core.Core.CloneVoice", json::array({"noise.wav", "声音"})).starts_with("获取音频时长失败: "));
  EXPECT_EQ(fake.RequestsTo("/aigc/voice/clone").size(), sent);
}

TEST_F(WorkbenchTest, FontDownloadsIntoTheFontsFolderOnce) {
  // Not a real font: without install the bytes are stored as they come.
  const std::string font = "font bytes \x01\x02";
  fake.Reply("/fonts/ZcFont.ttf", FakeReply{200, font, false, {}});
  // The body of the redirect must not end up in the file, and the stored name must come from the
  // list and not from the address finally reached.
  fake.Reply("/moved", FakeReply{302, "the old place", false, {{"Location", "/fonts/ZcFont.ttf"}}});
  struct Case {
    const char* name;  // as the service lists it; only the last element counts
    const char* path;
  };
  // Both kinds of slash end a folder part, so "..\\..\\Back.ttf" is stored as Back.ttf although a
  // backslash is an ordinary character in Linux file names.
  const Case cases[] = {
      {"ZcFont.ttf", "/fonts/ZcFont.ttf"},
      {"../../escape/Moved.ttf", "/moved"},
      {"..\\..\\Back.ttf", "/fonts/ZcFont.ttf"},
  };
  for (const Case& c : cases) {
    auto done = Call("core.Core.DownloadAndInstallFont", json::array({c.name, fake.BaseUrl() + c.path, false}));
    ASSERT_TRUE(done) << c.name << ": " << done.error().message;
  }
  EXPECT_EQ(Slurp("fonts/ZcFont.ttf"), font);
  EXPECT_EQ(Slurp("fonts/Moved.ttf"), font);
  EXPECT_EQ(Slurp("fonts/Back.ttf"), font);
  // Exactly the three fonts, so no partly written copy stays beside them.
  EXPECT_EQ(Entries("fonts").size(), 3u);
  // Where "../../escape" would lead from the fonts folder if the name were used as it stands.
  EXPECT_FALSE(fs::exists(dir().parent_path() / "escape"));
  EXPECT_EQ(fake.RequestsTo("/fonts/ZcFont.ttf").at(0).Header("User-Agent"), request::kDownloadUserAgent);

  // A font already there is never fetched again, whatever its contents.
  std::ofstream("fonts/Local.ttf") << "whatever";
  const size_t before = fake.Requests().size();
  // No reply is set for /gone, so a call that did fetch would fail as well as add to the request
  // count.
  for (const char* name : {"ZcFont.ttf", "Local.ttf"}) {
    auto again = Call("core.Core.DownloadAndInstallFont", json::array({name, fake.BaseUrl() + "/gone", false}));
    EXPECT_TRUE(again) << name;
  }
  EXPECT_EQ(fake.Requests().size(), before);
  EXPECT_EQ(Slurp("fonts/Local.ttf"), "whatever");
  // The system font folder is never touched without `install`.
  EXPECT_FALSE(fs::exists(dir() / "data" / "fonts"));
}

TEST_F(WorkbenchTest, FailedFontDownloadsLeaveNothingBehind) {
  // A chunked body whose last chunk never comes: the connection closes after
  // the first one.
  fake.Reply("/short", FakeReply{200, "5\r\nhello\r\n", false, {{"Transfer-Encoding", "chunked"}}});
  // The fake turns an exception in a script into status 500, which the "server error" case relies
  // on.
  fake.ReplyWith("/broken", [](const testsupport::RecordedRequest&) -> FakeReply {
    throw std::runtime_error("the server broke down");
  });
  struct Case {
    const char* what;
    std::string url;
    std::string error;  // the whole text, or only its start when `prefix`
    bool prefix;
  };
  const std::vector<Case> cases = {
      {"not found", fake.BaseUrl() + "/none.ttf", "下载字体文件失败: 下载失败，状态码：404", false},
      {"cut short", fake.BaseUrl() + "/short", "下载字体文件失败: ", true},
      {"server error", fake.BaseUrl() + "/broken", "下载字体文件失败: 下载失败，状态码：500", false},
      {"nobody listening", "http://127.0.0.1:1/a.ttf", "下载字体文件失败: ", true},
      {"malformed address", "http://[::1/a.ttf", "下载字体文件失败: ", true},
      {"local file address", "file:///etc/hostname", "下载字体文件失败: ", true},
  };
  for (const Case& c : cases) {
    // Every case uses the same name. A file left by one would count as already there and make the
    // next call succeed without a download.
    const std::string error = ErrorOf("core.Core.DownloadAndInstallFont", json::array({"Zc.ttf", c.url, false}));
    if (c.prefix) {
      // The size check demands that a cause follows the prefix, whose wording is left open because
      // it comes from lower layers.
      EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << c.what << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
    // Neither the font nor a partly written copy under another name.
    EXPECT_EQ(Entries("fonts"), std::vector<std::string>()) << c.what;
    // Gives the next case a missing folder to start from, as the first one had.
    fs::remove_all("fonts");
  }
  // The last element of this name is "..", which names a folder and not a file.
  EXPECT_EQ(ErrorOf("core.Core.DownloadAndInstallFont", json::array({"fonts/..", fake.BaseUrl() + "/x", false})),
            "字体名称无效: fonts/..");
}

TEST_F(WorkbenchTest, OnlyFontFilesOfBoundedSizeAreDownloaded) {
  // The address would answer with success, so an unchanged request count shows that names are
  // checked before anything is fetched.
  fake.Reply("/page", FakeReply{200, "<script>alert(1)</script>", false, {}});
  const size_t before = fake.Requests().size();
  // Only the last extension counts, so "font.ttf.exe" is refused as .exe.
  for (const char* name : {"page.html", "run.sh", "noextension", "font.ttf.exe"}) {
    EXPECT_EQ(ErrorOf("core.Core.DownloadAndInstallFont", json::array({name, fake.BaseUrl() + "/page", false})),
              std::string("字体文件类型无效: ") + name);
  }
  EXPECT_EQ(fake.Requests().size(), before) << "nothing was fetched";
  EXPECT_FALSE(fs::exists("fonts"));

  // A body past the limit ends the download and leaves no file, whether its
  // length is declared or not.
  fake.Reply("/big", FakeReply{200, std::string(4096, 'f'), false, {}});
  // Chunk sizes are hexadecimal: 1000 stands for 4096 bytes, the same body as /big but without a
  // declared length.
  fake.Reply("/big-chunked", FakeReply{200, "1000\r\n" + std::string(4096, 'f') + "\r\n0\r\n\r\n", false,
                                       {{"Transfer-Encoding", "chunked"}}});
  for (const char* path : {"/big", "/big-chunked"}) {
    // Calls the downloader directly, because its third argument allows a limit small enough for a
    // test.
    auto fetched = request::DownloadFile(fake.BaseUrl() + path, "big.ttf", 1000);
    ASSERT_FALSE(fetched) << path;
    EXPECT_EQ(fetched.error().message, "下载的文件超过1000字节") << path;
    EXPECT_FALSE(fs::exists("big.ttf")) << path;
  }
  // The limit is inclusive: 4096 bytes pass a limit of 4096.
  EXPECT_TRUE(request::DownloadFile(fake.BaseUrl() + "/big", "big.ttf", 4096));
}

TEST_F(WorkbenchTest, FontInstallPutsItWhereEveryProgramFindsIt) {
  ASSERT_TRUE(fs::exists(kSystemFont)) << kSystemFont << " is missing: scripts/setup.sh installs fonts-dejavu-core";
  fake.Reply("/fonts/ZcSample.ttf", FakeReply{200, Slurp(kSystemFont), false, {}});
  // The final true asks for the installation, which the download tests above leave off.
  const json args = json::array({"ZcSample.ttf", fake.BaseUrl() + "/fonts/ZcSample.ttf", true});

  auto installed = Call("core.Core.DownloadAndInstallFont", args);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(Slurp(dir() / "data" / "fonts" / "ZcSample.ttf"), Slurp(kSystemFont));
  // Asks through the program's own lookup, by file name, and not just by the path checked above.
  EXPECT_TRUE(core::fonts::isFontInstalledInSystem("ZcSample.ttf"));

  // Installed already: the second call fetches and copies nothing.
  std::ofstream(dir() / "data" / "fonts" / "ZcSample.ttf") << "installed copy";
  auto again = Call("core.Core.DownloadAndInstallFont", args);
  EXPECT_TRUE(again);
  EXPECT_EQ(fake.RequestsTo("/fonts/ZcSample.ttf").size(), 1u);
  // Copying again would have replaced this marker with the font's bytes, and the count above shows
  // that nothing was fetched.
  EXPECT_EQ(Slurp(dir() / "data" / "fonts" / "ZcSample.ttf"), "installed copy");
}

TEST_F(WorkbenchTest, UpdateCheckAnswersAnEmptyTag) {
  auto tag = Call("system.Update.CheckUpdate", json::array());
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_EQ(*tag, json({{"name", ""}, {"tag_name", ""}, {"body", ""}}));
  // The empty tag is made locally, without asking the service.
  EXPECT_TRUE(fake.Requests().empty());
}

}  // namespace
