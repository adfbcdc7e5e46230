// A service that members share, played from outside by two real accounts
// over real HTTP and the real push channel: one member's ids are refused to
// the other before any work is touched, the service reads nothing of its
// own machine for a member, a push channel ends with its sign-in, deeply
// nested bodies are refused, and uploads go to disk checked on the way.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "service/program/admin.h"
#include "support/local_service_fixture.h"
#include "support/media_fixtures.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class LocalServiceMembers : public testsupport::LocalServiceTest {
 protected:
  LocalServiceMembers() { shared = true; }

  void SetUp() override {
    LocalServiceTest::SetUp();
    film = (dir() / "film.mp4").string();
    testsupport::FixtureVideo video;
    video.seconds = 4;
    video.audio = false;
    ASSERT_TRUE(testsupport::MakeVideo(film, video));
    std::ofstream(dir() / "film.srt") << "1\n00:00:00,500 --> 00:00:02,000\n机器上的台词\n";
    alice = testsupport::SignUp(*client, log, "13800138000", "alice-pw");
    bob = testsupport::SignUp(*client, log, "13900139000", "bob-pw");
    ASSERT_FALSE(alice.empty() || bob.empty());
  }

  json Post(const std::string& path, const json& body, const std::string& who) {
    return client->Post(path, body, who).body;
  }

  // Uploads `content` under a token for `size` bytes of `type` (2 a picture
  // piece, 1 the sound); the upload server's answer.
  json Upload(const std::string& who, const std::string& content, int type = 2, int64_t size = -1) {
    auto granted = Post("/aigc/file/gettoken",
                        {{"upload_type", type}, {"file_name", "piece.mp4"}, {"file_size", size < 0 ? content.size() : size}}, who);
    if (granted["status"] != 2) return granted;
    httplib::Client server("127.0.0.1", service->Port());
    httplib::MultipartFormDataItems items = {{"file", content, "piece.mp4", "application/octet-stream"}};
    auto result = server.Post("/api/file/upload", {{"Token", granted["data"]["token"].get<std::string>()}}, items);
    return result ? json::parse(result->body, nullptr, false) : json();
  }

  std::string FilmBytes() {
    std::ifstream in(film, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // Waits for the material's analysis to end; its final parse status.
  int ParseOutcome(testsupport::PushClient& push, int64_t id) {
    for (int i = 0; i < 10; ++i) {
      auto change = push.NextOfType("changeMaterial", std::chrono::seconds(60));
      if (!change) return -1;
      if ((*change)["data"]["id"] == id && (*change)["data"]["parsestatus"] != 1) return (*change)["data"]["parsestatus"];
    }
    return -1;
  }

  // The files left under the service's upload folder.
  std::vector<std::string> UploadFolder() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir() / "service" / "uploads", ec)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string film;
  std::string alice;
  std::string bob;
};

// Every path that takes an id refuses the other member's before it touches
// anything: Alice's analysis and task go on, and her application is never
// told to cancel.
TEST_F(LocalServiceMembers, AnotherMembersIdsAreRefusedBeforeAnyWorkIsTouched) {
  testsupport::PushClient alicesApp;
  ASSERT_TRUE(alicesApp.Connect(service->Port(), alice));
  auto piece = Upload(alice, FilmBytes());
  ASSERT_EQ(piece["status"], "success") << piece.dump();
  int64_t material = Post("/aigc/material/add", {{"path", "/films/a.mp4"}, {"type", 1}}, alice)["data"]["id"];
  json files = {{"video_files", {{{"id", 1}, {"url", piece["url"]}}}}};
  ASSERT_EQ(Post("/aigc/material/parse", {{"id", material}, {"files", files}}, alice)["status"], 2);
  // Bob tries Alice's material while it is analysed.
  for (const char* path : {"/aigc/material/delete", "/aigc/material/parse", "/aigc/material/detail", "/aigc/material/update"}) {
    auto answer = Post(path, {{"id", material}, {"remarks", "bob's"}, {"files", files}}, bob);
    EXPECT_EQ(answer["status"], 1) << path << " " << answer.dump();
  }
  ASSERT_EQ(ParseOutcome(alicesApp, material), 2);

  auto task = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 2}, {"plan", 2}, {"duration", 4}}, alice);
  ASSERT_EQ(task["status"], 2) << task.dump();
  int64_t id = task["data"]["id"];
  const std::vector<std::pair<std::string, json>> taskPaths = {
      {"/aigc/narrate/deltask", {{"id", id}}},
      {"/aigc/narrate/stoptask", {{"id", id}}},
      {"/aigc/narrate/reclip", {{"id", id}, {"type", 3}}},
      {"/aigc/narrate/gettask", {{"id", id}}},
      {"/aigc/narrate/addtask", {{"id", id}, {"videoid", material}, {"plan", 2}, {"target", 2}, {"duration", 4}}},
      {"/aigc/narrate/pushtaskstatus", {{"taskid", id}, {"status", "FAIL"}, {"message", "bob"}}},
      {"/aigc/narrate/updatevoicepath", {{"taskid", id}, {"segment", json::array()}}},
      {"/aigc/narrate/segmentlist", {{"taskid", id}}},
      {"/aigc/narrate/addsegment", {{"taskid", id}}},
  };
  for (const auto& [path, body] : taskPaths) {
    auto answer = Post(path, body, bob);
    EXPECT_NE(answer["status"], 2) << path << " " << answer.dump();
  }
  // A push of Alice's own comes after anything Bob's calls set off: no
  // "cancelTask" may come before it.
  ASSERT_EQ(Post("/aigc/narrate/pushtaskstatus", {{"taskid", id}, {"status", "EDITING"}, {"message", "mine"}}, alice)["status"], 2);
  while (auto message = alicesApp.Next(std::chrono::seconds(10))) {
    ASSERT_NE((*message)["type"], "cancelTask") << message->dump();
    if ((*message)["type"] == "changeNarrateTask" && (*message)["data"]["message"] == "mine") break;
  }
  auto mine = Post("/aigc/narrate/gettask", {{"id", id}, {"simple", true}}, alice);
  EXPECT_EQ(mine["status"], 2);
  EXPECT_EQ(mine["data"]["task"]["status"], "EDITING");
}

// A member names a film and a subtitle file that exist on the service's
// machine: nothing of them is read, and the answer does not tell whether
// they exist.
TEST_F(LocalServiceMembers, ASharedServiceReadsOnlyWhatTheMemberUploaded) {
  std::vector<std::string> refusals;
  for (const std::string& path : {film, (dir() / "missing.mp4").string(), std::string("/etc/shadow")}) {
    int64_t id = Post("/aigc/material/add", {{"path", path}, {"type", 1}}, alice)["data"]["id"];
    auto parsed = Post("/aigc/material/parse", {{"id", id}, {"files", {{"video_files", nullptr}}}}, alice);
    EXPECT_EQ(parsed["status"], 1) << path;
    refusals.push_back(parsed["msg"]);
  }
  EXPECT_EQ(refusals[0], refusals[1]);
  EXPECT_EQ(refusals[0], refusals[2]);

  testsupport::PushClient app;
  ASSERT_TRUE(app.Connect(service->Port(), alice));
  auto piece = Upload(alice, FilmBytes());
  ASSERT_EQ(piece["status"], "success") << piece.dump();
  int64_t id = Post("/aigc/material/list", {{"keyword", "film.mp4"}}, alice)["list"][0]["id"];
  ASSERT_EQ(Post("/aigc/material/parse", {{"id", id}, {"files", {{"video_files", {{{"id", 1}, {"url", piece["url"]}}}}}}}, alice)["status"], 2);
  ASSERT_EQ(ParseOutcome(app, id), 2);
  auto detail = Post("/aigc/material/detail", {{"id", id}}, alice);
  EXPECT_NEAR(detail["data"]["video"]["duration"].get<double>(), 4, 0.5);
  EXPECT_EQ(detail["data"]["scripts"], json::array()) << "the subtitle file beside the path was read";
}

TEST_F(LocalServiceMembers, APushChannelEndsWithItsSignIn) {
  // Signed out: at once.
  testsupport::PushClient signedOut;
  ASSERT_TRUE(signedOut.Connect(service->Port(), alice));
  ASSERT_EQ(Post("/aigc/user/logout", json::object(), alice)["status"], 2);
  EXPECT_TRUE(signedOut.WaitClosed());
  EXPECT_FALSE(testsupport::PushClient().Connect(service->Port(), alice));

  // A password changed by the administration command, in another process
  // as far as the service knows: within a few seconds.
  testsupport::PushClient changed;
  ASSERT_TRUE(changed.Connect(service->Port(), bob));
  std::ostringstream out, err;
  ASSERT_EQ(localservice::RunUserCommand((dir() / "service").string(), {"passwd", "13900139000", "new"}, out, err), 0);
  EXPECT_TRUE(changed.WaitClosed(std::chrono::seconds(10)));
}

TEST_F(LocalServiceMembers, DeeplyNestedBodiesAreRefusedAndTheServiceKeepsAnswering) {
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  std::string wrapped = R"({"id": 1, "files": )" + deep + "}";
  for (const char* path : {"/aigc/narrate/addtask", "/aigc/material/parse", "/aigc/narrate/updatevoicepath", "/user/login"}) {
    for (const std::string& body : {deep, wrapped}) {
      auto answer = client->PostText(path, body, alice);
      EXPECT_EQ(answer.body["status"], 1) << path;
      EXPECT_EQ(answer.body["msg"], "请求内容嵌套过深") << path;
    }
  }
  // Brackets inside texts are only text.
  auto added = Post("/aigc/material/add", {{"path", "/films/" + std::string(100, '[')}, {"type", 1}}, alice);
  EXPECT_EQ(added["status"], 2) << added.dump();
  EXPECT_EQ(Post("/aigc/user/check", json::object(), alice)["status"], 2);
}

TEST_F(LocalServiceMembers, UploadsAreCheckedForSizeAndKindAsTheyArrive) {
  std::string mp4 = FilmBytes();
  std::string mp3 = "ID3\x03" + std::string(60, '\0');
  struct Case {
    const char* what;
    std::string content;
    int type;
    int64_t size;
    const char* message;  // empty: stored
  };
  const Case cases[] = {
      {"a picture piece", mp4, 2, -1, ""},
      {"a sound file", mp3, 1, -1, ""},
      {"text as a picture piece", std::string(100, 'x'), 2, -1, "上传的文件不是视频文件"},
      {"a picture piece as the sound", mp4, 1, -1, "上传的文件不是音频文件"},
      {"a tiny file of no kind", "ab", 2, -1, "上传的文件不是视频文件"},
      {"more than the token grants", mp4, 2, 1000, "文件大小超过申请上传的大小"},
  };
  for (const auto& c : cases) {
    auto answer = Upload(alice, c.content, c.type, c.size);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(answer["status"], "success") << c.what << " " << answer.dump();
    } else {
      EXPECT_EQ(answer["status"], "fail") << c.what;
      EXPECT_EQ(answer["message"], c.message) << c.what;
    }
  }
  // Refused uploads leave nothing behind; the two stored ones are kept.
  auto kept = UploadFolder();
  EXPECT_EQ(kept.size(), 2u);
  for (const auto& name : kept) EXPECT_FALSE(name.ends_with(".part")) << name;

  // A chunked body, whose size is not declared, is cut off at the grant.
  auto granted = Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "p.mp4"}, {"file_size", 1000}}, alice);
  httplib::Client server("127.0.0.1", service->Port());
  size_t sent = 0;
  auto result = server.Post(
      "/api/file/upload", {{"Token", granted["data"]["token"].get<std::string>()}},
      [&](size_t, httplib::DataSink& sink) {
        std::string piece = sent == 0 ? "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.mp4\"\r\n\r\n" + mp4.substr(0, 1000)
                                      : std::string(4096, 'x');
        sent += piece.size();
        if (sent > (64 << 20)) {
          sink.done();
          return true;
        }
        return sink.write(piece.data(), piece.size());
      },
      "multipart/form-data; boundary=b");
  if (result) {
    EXPECT_EQ(json::parse(result->body, nullptr, false)["message"], "文件大小超过申请上传的大小");
  }
  EXPECT_LT(sent, size_t(64) << 20) << "the service read on past the grant";
  EXPECT_EQ(UploadFolder().size(), 2u);
}

TEST_F(LocalServiceMembers, TheLargestUploadIsASetting) {
  auto tooLarge = Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "a.mp4"}, {"file_size", int64_t(3) << 30}}, alice);
  EXPECT_EQ(tooLarge["status"], 1);
  EXPECT_EQ(tooLarge["msg"], "文件过大，单个文件不能超过 2048 MB");
  std::ofstream(dir() / "service" / "settings.json") << R"({"maxUploadMB": 1})";
  Restart();
  alice = client->Post("/user/login", {{"acc", "13800138000"}, {"pass", testsupport::PassText("alice-pw")}}).body["data"]["token"];
  auto granted = Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "a.mp4"}, {"file_size", 2 << 20}}, alice);
  EXPECT_EQ(granted["msg"], "文件过大，单个文件不能超过 1 MB");
  EXPECT_EQ(Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "a.mp4"}, {"file_size", 1 << 20}}, alice)["status"], 2);
}

}  // namespace
