// Materials and narration tasks of the local service over real HTTP and the
// real push channel: upload, analysis of a generated film with a subtitle
// file beside it, script writing by rules, "clipTask" to the application,
// status reports, shot editing, stop, users kept apart, restarts; and a
// chat model from the service's settings against a stand-in endpoint.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/local_service_fixture.h"
#include "support/media_fixtures.h"

namespace {

using nlohmann::json;

// Bytes that start as an MP4 file does, as the upload server checks.
std::string Mp4Like(const std::string& text) { return std::string("\0\0\0\x18" "ftypisom", 12) + text; }

// Gives each test a short generated film, a subtitle file beside it and a signed-in user. Requests
// go over HTTP through Post, while the results of background work arrive on the push channel, so a
// test connects its PushClient before starting the work it wants to follow. A film has to be added
// and analysed first; narration tasks then refer to it by its material id. The chat model tests
// build on the same steps and add an endpoint of their own.
class LocalServiceTasks : public testsupport::LocalServiceTest {
 protected:
  // The base set-up comes first because the directory and the client used below belong to it. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    LocalServiceTest::SetUp();
    film = (dir() / "film.mp4").string();
    testsupport::FixtureVideo video;
    video.seconds = 6;
    ASSERT_TRUE(testsupport::MakeVideo(film, video));
    // The two cues, at 0.5–2 s and 3–5 s, fit into the 6-second film. Later tests expect exactly
    // two scripts from them and look for the second line in the chat prompt, so a change here has
    // to be carried there.
    std::ofstream(dir() / "film.srt") << "1\n00:00:00,500 --> 00:00:02,000\n第一句台词\n\n"
                                         "2\n00:00:03,000 --> 00:00:05,000\n第二句台词\n";
    token = testsupport::SignUp(*client, log, "13800138000", "pw");
    ASSERT_FALSE(token.empty());
  }

  // An empty `who` means the signed-up user, so this helper cannot send a request without a token;
  // a test that needs one calls client->Post itself.
  json Post(const std::string& path, const json& body, const std::string& who = "") {
    return client->Post(path, body, who.empty() ? token : who).body;
  }

  // Adds the film and waits for its analysis; returns its id.
  int64_t AnalysedMaterial(testsupport::PushClient& push) {
    // The checks in this helper are EXPECTs because it returns a value, and gtest's fatal
    // assertions work only in functions returning void.
    auto added = Post("/aigc/material/add", {{"remarks", "电影"}, {"path", film}, {"classid", 0}, {"type", 1}, {"parsetype", 1}});
    EXPECT_EQ(added["status"], 2) << added.dump();
    int64_t id = added["data"]["id"];
    EXPECT_EQ(Post("/aigc/material/parse", {{"id", id}, {"duration", 6}, {"files", {{"video_files", nullptr}, {"audio_file", nullptr}}}})["status"], 2);
    // A parsestatus of 1 is progress and 2 is the end. Up to three pushes are read, with at most
    // 60 s of waiting for each; a push with another status is recorded as a failure and the loop
    // goes on.
    for (int i = 0; i < 3; ++i) {
      auto change = push.NextOfType("changeMaterial", std::chrono::seconds(60));
      EXPECT_TRUE(change);
      if (!change) break;
      if ((*change)["data"]["parsestatus"] == 2) return id;
      EXPECT_EQ((*change)["data"]["parsestatus"], 1) << change->dump();
    }
    ADD_FAILURE() << "the analysis did not finish";
    return id;
  }

  // Waits for a task push of `type` about task `id`.
  std::optional<json> NextAbout(testsupport::PushClient& push, const std::string& type, int64_t id) {
    // A message of this type about another task is taken from the client and dropped, so a test
    // that follows several tasks cannot wait for that one afterwards. Ten such messages, or one
    // wait that runs out, end in nullopt.
    for (int i = 0; i < 10; ++i) {
      auto message = push.NextOfType(type, std::chrono::seconds(60));
      if (!message) return std::nullopt;
      if ((*message)["data"]["id"] == id) return message;
    }
    return std::nullopt;
  }

  std::string film;
  std::string token;
};

TEST_F(LocalServiceTasks, UploadTokensBindUserAndSize) {
  // The sent name climbs out of its directory on purpose; the check on the stored URL below relies
  // on it. The granted size is 8 bytes, which the uploads are measured against.
  auto granted = Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "../../piece.mp4"}, {"file_size", 8}});
  ASSERT_EQ(granted["status"], 2) << granted.dump();
  std::string uploadToken = granted["data"]["token"];
  httplib::Client server("127.0.0.1", service->Port());
  auto upload = [&](const std::string& content) {
    httplib::MultipartFormDataItems items = {{"file", content, "piece.mp4", "application/octet-stream"}};
    auto result = server.Post("/api/file/upload", {{"Token", uploadToken}}, items);
    // A request without a response gives a null JSON value. Reading "status" from it gives null
    // again, so the caller's comparison fails instead of throwing.
    return result ? json::parse(result->body, nullptr, false) : json();
  };
  // Nine bytes are one more than granted, the smallest excess.
  auto tooLarge = upload(std::string(9, 'x'));
  EXPECT_EQ(tooLarge["status"], "fail");
  EXPECT_EQ(tooLarge["message"], "文件大小超过申请上传的大小");
  // The first 8 bytes of the MP4 start are its size field and "ftyp", which is exactly the granted
  // size and still recognisable as an MP4.
  auto stored = upload(Mp4Like("").substr(0, 8));  // a refused try leaves the token usable
  ASSERT_EQ(stored["status"], "success") << stored.dump();
  EXPECT_EQ(upload("1234")["status"], "fail");  // spent
  // The stored name is the service's own, not the one sent.
  EXPECT_EQ(std::string(stored["url"]).find(".."), std::string::npos);
  // Two kinds of refusal: a negative size is a bad request and answers 1, while a request without
  // a signed-in user answers 99.
  EXPECT_EQ(Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "a.mp4"}, {"file_size", -1}})["status"], 1);
  EXPECT_EQ(client->Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "a.mp4"}, {"file_size", 5}}, "").body["status"], 99);

  // A parse may name only this user's uploads.
  auto material = Post("/aigc/material/add", {{"path", film}, {"type", 1}});
  // The material itself exists and belongs to the user, so what is tried here is the URL, which
  // names no upload of theirs.
  auto parse = Post("/aigc/material/parse", {{"id", material["data"]["id"]}, {"duration", 6},
                                              {"files", {{"video_files", {{{"id", 1}, {"url", "http://x/api/file/nope.mp4"}}}}}}});
  EXPECT_EQ(parse["status"], 1);
}

// Uploaded pieces belong to the material they were submitted for: a new
// submission replaces them, another material cannot take them, and deleting
// or clearing the material removes them.
TEST_F(LocalServiceTasks, UploadedFilesGoWithTheirMaterial) {
  httplib::Client server("127.0.0.1", service->Port());
  // Each call asks for a token of its own with the exact size of the content, because a token is
  // spent by the upload it was granted for.
  auto upload = [&](const std::string& content) {
    auto granted = Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "piece.mp4"}, {"file_size", content.size()}});
    httplib::MultipartFormDataItems items = {{"file", content, "piece.mp4", "application/octet-stream"}};
    auto result = server.Post("/api/file/upload", {{"Token", granted["data"]["token"].get<std::string>()}}, items);
    return json::parse(result->body)["url"].get<std::string>();
  };
  // Looks for the last part of the URL anywhere below the uploads directory, so the check does not
  // depend on how the service arranges its subdirectories.
  auto stored = [&](const std::string& url) {
    std::string name = url.substr(url.find_last_of('/') + 1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir() / "service" / "uploads")) {
      if (entry.path().filename() == name) return true;
    }
    return false;
  };
  auto parse = [&](int64_t id, const std::string& url) {
    return Post("/aigc/material/parse", {{"id", id}, {"duration", 6}, {"files", {{"video_files", {{{"id", 1}, {"url", url}}}}}}});
  };
  int64_t first = Post("/aigc/material/add", {{"path", film}, {"type", 1}})["data"]["id"];
  // The second material needs another path, because adding the same one again is answered as
  // already existing. No file is made under this name: adding does not require one.
  int64_t second = Post("/aigc/material/add", {{"path", film + ".copy"}, {"type", 1}})["data"]["id"];

  std::string earlier = upload(Mp4Like("earlier")), later = upload(Mp4Like("later")), other = upload(Mp4Like("other"));
  ASSERT_EQ(parse(first, earlier)["status"], 2);
  // The second submission for the same material replaces the first, so "earlier" must leave the
  // disk while "later" stays.
  ASSERT_EQ(parse(first, later)["status"], 2);
  EXPECT_FALSE(stored(earlier));
  EXPECT_TRUE(stored(later));
  ASSERT_EQ(parse(second, other)["status"], 2);
  // "later" is still held by the first material. The refusal has to name that reason, since status
  // 1 alone would also fit other errors.
  auto taken = parse(second, later);
  EXPECT_EQ(taken["status"], 1);
  EXPECT_NE(taken["msg"].get<std::string>().find("属于其他素材"), std::string::npos) << taken.dump();

  // Deleting the first material takes its own piece and leaves the second's, which then goes with
  // clearall.
  ASSERT_EQ(Post("/aigc/material/delete", {{"id", first}})["status"], 2);
  EXPECT_FALSE(stored(later));
  EXPECT_TRUE(stored(other));
  ASSERT_EQ(Post("/aigc/material/clearall", json::object())["status"], 2);
  EXPECT_FALSE(stored(other));
}

TEST_F(LocalServiceTasks, TheWholeJobFromFilmToFinishedTask) {
  testsupport::PushClient push;
  // Connected before the film is added, so that the pushes about its analysis have somewhere to
  // go.
  ASSERT_TRUE(push.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(push);

  // The film's path identifies the material: the remarks and the other fields are left out here,
  // and the answer still says that it exists.
  auto duplicate = Post("/aigc/material/add", {{"path", film}, {"type", 1}});
  EXPECT_NE(duplicate["msg"].get<std::string>().find("已存在"), std::string::npos);
  auto detail = Post("/aigc/material/detail", {{"id", material}});
  EXPECT_NEAR(detail["data"]["video"]["duration"].get<double>(), 6, 0.5);
  ASSERT_EQ(detail["data"]["scripts"].size(), 2u) << detail.dump();
  EXPECT_EQ(detail["data"]["scripts"][1]["text"], "第二句台词");

  // With target 1 the task goes on to clipping by itself once its script is written, so the next
  // thing awaited is "clipTask". A task with target 2 stops for editing instead.
  auto added = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 1}, {"plan", 2}, {"duration", 5},
                                               {"modelid", 1}, {"voiceid", 111}, {"subtitle", "{}"}});
  ASSERT_EQ(added["status"], 2) << added.dump();
  int64_t task = added["data"]["id"];
  auto clip = NextAbout(push, "clipTask", task);
  ASSERT_TRUE(clip);
  EXPECT_EQ((*clip)["data"]["speek"], true);

  auto bundle = Post("/aigc/narrate/gettask", {{"id", task}})["data"];
  ASSERT_FALSE(bundle["segment"].empty()) << bundle.dump();
  EXPECT_EQ(bundle["task"]["video"]["path"], film);
  // These two fields hold JSON as text inside the JSON answer, so they are parsed a second time.
  // With exceptions switched off, bad text gives a discarded value, which is not an object.
  EXPECT_TRUE(json::parse(bundle["task"]["subtitle"].get<std::string>(), nullptr, false).is_object());
  EXPECT_TRUE(json::parse(bundle["task"]["voicedeploy"].get<std::string>(), nullptr, false).is_object());
  int64_t segment = bundle["segment"][0]["id"];

  // Success is WAV data and not a JSON answer, so the raw body and the HTTP status are checked
  // here. An unknown segment is therefore recognised by a status other than 200.
  auto speech = client->Post("/aigc/voice/gen", {{"id", bundle["voice"]["id"]}, {"segmentid", segment}, {"emo_text", nullptr}}, token);
  EXPECT_EQ(speech.http, 200);
  EXPECT_EQ(speech.raw.substr(0, 4), "RIFF");
  EXPECT_NE(client->Post("/aigc/voice/gen", {{"segmentid", 999999}}, token).http, 200);

  EXPECT_EQ(Post("/aigc/narrate/updatevoicepath", {{"taskid", task}, {"segment", {{{"id", segment}, {"path", "/tmp/a.mp3"}}}}})["status"], 2);
  // An unknown status word is refused, and the task still accepts the proper report that follows.
  EXPECT_EQ(Post("/aigc/narrate/pushtaskstatus", {{"taskid", task}, {"status", "BOGUS"}, {"message", nullptr}, {"path", nullptr}})["status"], 1);
  ASSERT_EQ(Post("/aigc/narrate/pushtaskstatus", {{"taskid", task}, {"status", "SUCCESS"}, {"message", "剪辑视频成功"}, {"path", "/out/v.mp4"}})["status"], 2);
  auto change = NextAbout(push, "changeNarrateTask", task);
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["data"]["videoid"], material);

  // Everything read below must come from what the service stored: the reported status and path,
  // the speech file of the segment and the material. The same token is used again, so the sign-in
  // has to last through the restart too.
  Restart();
  auto listed = Post("/aigc/narrate/tasklist", {{"page", 1}, {"size", 10}, {"keyword", ""}, {"status", ""}});
  ASSERT_EQ(listed["total"], 1);
  EXPECT_EQ(listed["list"][0]["status"], "SUCCESS");
  EXPECT_EQ(listed["list"][0]["path"], "/out/v.mp4");
  EXPECT_EQ(Post("/aigc/narrate/segmentlist", {{"id", task}})["list"][0]["speechdir"], "/tmp/a.mp3");
  EXPECT_EQ(Post("/aigc/material/list", {{"page", 1}, {"size", 10}, {"type", 1}, {"keyword", ""}})["total"], 1);
}

TEST_F(LocalServiceTasks, ShotEditorTaskStopsAtGenokThenReclipsAndStops) {
  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(push);
  int64_t task = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 2}, {"plan", 1}, {"duration", 6}})["data"]["id"];
  std::optional<json> change;
  // The assignment comes first and && stops at an empty result, so nothing is dereferenced when no
  // push arrives. The loop skips "GENING" and leaves the first other status in `change`.
  while ((change = NextAbout(push, "changeNarrateTask", task)) && (*change)["data"]["status"] == "GENING") {}
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["data"]["status"], "GENOK");
  // A task that stands at "GENOK" for editing does not count as waiting for an application.
  EXPECT_EQ(Post("/aigc/narrate/clippingcount", json::object())["data"]["count"], 0);

  auto shots = Post("/aigc/narrate/segmentlist", {{"id", task}})["list"];
  ASSERT_GE(shots.size(), 1u);
  int64_t added = Post("/aigc/narrate/addsegment", {{"id", task}})["data"]["id"];
  // A shot that ends at 2 s but starts at 3 s is refused; the valid update after it shows that the
  // shot can still be edited.
  EXPECT_EQ(Post("/aigc/narrate/segmentupdate", {{"id", added}, {"start", 3}, {"end", 2}, {"narration", "x"}, {"speechdir", ""}, {"ost", 0}})["status"], 1);
  EXPECT_EQ(Post("/aigc/narrate/segmentupdate", {{"id", added}, {"start", 1}, {"end", 2.5}, {"narration", "新的解说"}, {"speechdir", ""}, {"ost", 0}})["status"], 2);
  // Put the new shot first.
  json order = json::array({{{"id", added}, {"sort", 0}}});
  // The old shots move up by one behind the new one. With two of them the ranks are 0 for the new
  // shot, then 1 and 2, so no rank is used twice.
  for (size_t i = 0; i < shots.size(); ++i) order.push_back({{"id", shots[i]["id"]}, {"sort", i + 1}});
  EXPECT_EQ(Post("/aigc/narrate/sortsegment", {{"taskid", task}, {"segments", order}})["status"], 2);
  auto sorted = Post("/aigc/narrate/segmentlist", {{"id", task}})["list"];
  EXPECT_EQ(sorted[0]["id"], added);
  EXPECT_EQ(sorted[0]["narration"], "新的解说");

  // A clip asked for with type 3 carries speek false, unlike the one the target 1 task starts by
  // itself.
  EXPECT_EQ(Post("/aigc/narrate/reclip", {{"id", task}, {"type", 3}})["status"], 2);
  auto clip = NextAbout(push, "clipTask", task);
  ASSERT_TRUE(clip);
  EXPECT_EQ((*clip)["data"]["speek"], false);
  // Running in the application: a stop asks the application to cancel.
  EXPECT_EQ(Post("/aigc/narrate/reclip", {{"id", task}, {"type", 2}})["status"], 1);
  EXPECT_EQ(Post("/aigc/narrate/stoptask", {{"id", task}})["status"], 2);
  auto cancel = NextAbout(push, "cancelTask", task);
  ASSERT_TRUE(cancel);
}

TEST_F(LocalServiceTasks, ClipsGoToTheLeastBusyApplicationAndWaitForOne) {
  testsupport::PushClient first;
  ASSERT_TRUE(first.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(first);
  // Closed after the analysis, which needed it for its pushes, so that the next task finds no
  // application to go to.
  first.Close();

  // Nobody connected: the task waits and is counted.
  int64_t waiting = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 1}, {"plan", 3}, {"duration", 4}})["data"]["id"];
  // The script is written in the background before the task can wait for clipping, so the count is
  // polled, with pauses of up to 100 × 100 ms, or about 10 s. The check after the loop reports a
  // count that did not arrive.
  for (int i = 0; i < 100 && Post("/aigc/narrate/clippingcount", json::object())["data"]["count"] != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Post("/aigc/narrate/clippingcount", json::object())["data"]["count"], 1);

  testsupport::PushClient a, b;
  ASSERT_TRUE(a.Connect(service->Port(), token));
  ASSERT_TRUE(b.Connect(service->Port(), token));
  auto started = Post("/aigc/narrate/startallclipping", json::object());
  EXPECT_EQ(started["data"]["started"], 1) << started.dump();
  // One application is now busy with the waiting task, so this one has to go to the other.
  int64_t second = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 1}, {"plan", 2}, {"duration", 4}})["data"]["id"];
  auto onA = a.NextOfType("clipTask", std::chrono::seconds(60));
  auto onB = b.NextOfType("clipTask", std::chrono::seconds(60));
  // If both clips went to one client, the other's wait would run out and fail here.
  ASSERT_TRUE(onA && onB);
  // Which of the two clients gets which task is not fixed, so the ids are compared as a set.
  std::set<int64_t> ids = {(*onA)["data"]["id"].get<int64_t>(), (*onB)["data"]["id"].get<int64_t>()};
  EXPECT_EQ(ids, (std::set<int64_t>{waiting, second}));
  EXPECT_EQ(Post("/aigc/narrate/clippingcount", json::object())["data"]["count"], 0);
}

TEST_F(LocalServiceTasks, UsersNeverSeeEachOthersRows) {
  std::string other = testsupport::SignUp(*client, log, "13900139000", "pw2");
  // The remark carries a quote and an SQL statement. It has to come back from the search
  // unchanged, and the requests after it still need the table.
  std::string sneaky = "x'); DROP TABLE materials; --";
  auto mine = Post("/aigc/material/add", {{"remarks", sneaky}, {"path", film}, {"type", 1}});
  int64_t id = mine["data"]["id"];
  EXPECT_EQ(Post("/aigc/material/list", {{"keyword", "DROP"}})["list"][0]["remarks"], sneaky);
  // A list shows another user nothing and is no error, while a request that names the row by its
  // id is refused with 1.
  EXPECT_EQ(Post("/aigc/material/list", json::object(), other)["total"], 0);
  EXPECT_EQ(Post("/aigc/material/detail", {{"id", id}}, other)["status"], 1);
  EXPECT_EQ(Post("/aigc/material/delete", {{"id", id}}, other)["status"], 1);
  EXPECT_EQ(Post("/aigc/material/parse", {{"id", id}}, other)["status"], 1);
  EXPECT_EQ(Post("/aigc/narrate/addtask", {{"videoid", id}}, other)["status"], 1);
  // The owner's row is still there after the other user's attempt to delete it.
  EXPECT_EQ(Post("/aigc/material/list", json::object())["total"], 1);
}

TEST_F(LocalServiceTasks, NumberFieldsSentAsTextAreReadAsNumbersAndOthersAreRefused) {
  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(push);
  // Each number is sent as text, the material's id and a duration with a fraction included.
  auto added = Post("/aigc/narrate/addtask", {{"videoid", std::to_string(material)}, {"target", "2"}, {"plan", "3"}, {"duration", "6.5"}});
  ASSERT_EQ(added["status"], 2) << added.dump();
  // Here the plan is a Chinese numeral, which does not read as an integer. The message must name
  // the field.
  auto refused = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 2}, {"plan", "三"}, {"duration", 6}});
  EXPECT_EQ(refused["status"], 1);
  EXPECT_EQ(refused["msg"], "参数 plan 应为整数");

  auto listed = Post("/aigc/narrate/tasklist", {{"page", 1}, {"size", 10}});
  ASSERT_EQ(listed["list"].size(), 1u) << "the refused task is not stored";
  // Comparing with a number also checks the type: a stored text "3" would not be equal to 3.
  EXPECT_EQ(listed["list"][0]["plan"], 3);
  EXPECT_EQ(listed["list"][0]["target"], 2);
}

TEST_F(LocalServiceTasks, TasksCaughtWritingFailAfterARestart) {
  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(push);
  int64_t task = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 2}, {"plan", 2}, {"duration", 4}})["data"]["id"];
  // Waits until the script is finished, so that the service is no longer writing this task when it
  // is taken down. The loop also ends when no push arrives.
  while (auto change = NextAbout(push, "changeNarrateTask", task)) {
    if ((*change)["data"]["status"] != "GENING") break;
  }
  push.Close();
  // The service has to be gone before its database is changed from outside, otherwise the two
  // would work on the same file.
  service.reset();
  {
    // As if the service had stopped while the script was being written.
    SQLite::Database db((dir() / "service" / "service.db").string(), SQLite::OPEN_READWRITE);
    // Puts the finished task back to "GENING". The braces close this connection before Start
    // brings up a service on the same database.
    db.exec("UPDATE tasks SET status = 'GENING'");
  }
  Start();
  auto listed = Post("/aigc/narrate/tasklist", {{"page", 1}, {"size", 10}});
  // At start no script writer is left to finish the task, so it must turn to "FAIL" with a message
  // and not stay at "GENING".
  EXPECT_EQ(listed["list"][0]["status"], "FAIL");
  EXPECT_FALSE(listed["list"][0]["message"].get<std::string>().empty());
}

// A loopback port that was free a moment ago and where nothing listens.
int UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind choose a free one, and getsockname writes that choice back
  // here. The socket is closed without listening, so a later connection to the port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A chat model configured in the service's settings, through the service's
// own paths: a stand-in OpenAI-compatible endpoint on loopback answers as the
// test tells it to; a second configured model points at a port where nothing
// listens.
class LocalServiceChatModel : public LocalServiceTasks {
 protected:
  void SetUp() override {
    LocalServiceTasks::SetUp();
    // Runs on a thread of the endpoint, so the stored prompt and the answer are touched under the
    // lock. A body that is not JSON is stored as a discarded value and does not throw there.
    endpoint_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      prompts_.push_back(json::parse(request.body, nullptr, false));
      response.set_content(answer_, "application/json");
    });
    endpoint_.set_keep_alive_max_count(1);  // closes each connection at once, so stopping never waits
    // Binding comes before the thread starts, because the settings need the port number. Listening
    // blocks, so it gets a thread, and the wait below holds the test back until the endpoint runs.
    int port = endpoint_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread_ = std::thread([this] { endpoint_.listen_after_bind(); });
    while (!endpoint_.is_running()) std::this_thread::yield();
    int deadPort = UnusedPort();
    // The service already runs at this point, since the base set-up signed a user up, so it has to
    // pick these models up later than its own start. Their order decides their ids: 2 for the one
    // that answers, 3 for the one that is down.
    json settings = {{"chat", {{{"name", "本机模型"}, {"baseUrl", fmt::format("http://127.0.0.1:{}/v1", port)}, {"model", "qwen-local"}},
                               {{"name", "已关闭的模型"}, {"baseUrl", fmt::format("http://127.0.0.1:{}/v1", deadPort)}, {"model", "gone"}}}}};
    std::ofstream(dir() / "service" / "settings.json") << settings.dump();
  }
  void TearDown() override {
    // stop() lets the listening call return, and only then can the thread be joined. It must be
    // joined before the members it uses go away, and destroying a joinable std::thread ends the
    // program. It is not joinable if the set-up failed before starting it.
    endpoint_.stop();
    if (thread_.joinable()) thread_.join();
    LocalServiceTasks::TearDown();
  }

  void Answer(const std::string& content) {
    // The script travels as text in choices[0].message.content, so its JSON is escaped inside the
    // outer JSON. The extra pair of braces makes "choices" an array with one element.
    json completion = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
    std::lock_guard lock(mutex_);
    answer_ = completion.dump();
  }

  // A shot-editor task written by model `modelid`: its final push.
  json Written(testsupport::PushClient& push, int64_t material, int64_t modelid) {
    // Target 2 stops after the script, so the first status that is not "GENING" is the outcome:
    // "GENOK" or "FAIL".
    auto added = Post("/aigc/narrate/addtask", {{"videoid", material}, {"target", 2}, {"plan", 2}, {"duration", 4}, {"modelid", modelid}});
    EXPECT_EQ(added["status"], 2) << added.dump();
    int64_t task = added["data"].value("id", int64_t(0));
    std::optional<json> change;
    while ((change = NextAbout(push, "changeNarrateTask", task)) && (*change)["data"]["status"] == "GENING") {}
    // Without a final push the result is a null value, so the caller's check of the status fails.
    return change ? (*change)["data"] : json();
  }

  httplib::Server endpoint_;
  std::thread thread_;
  std::mutex mutex_;  // guards answer_ and prompts_, shared with the endpoint's thread
  std::string answer_;
  std::vector<json> prompts_;
};

TEST_F(LocalServiceChatModel, TheModelIsListedAndWritesTheTaskFromItsAnswer) {
  auto models = Post("/aigc/models/namelist", json::object());
  ASSERT_EQ(models["status"], 2) << models.dump();
  // Id 1 is the built-in writing by rules, and the configured models follow from 2 in the order of
  // the settings file.
  EXPECT_EQ(models["list"], (json{{{"id", 1}, {"name", "本地规则"}}, {{"id", 2}, {"name", "本机模型"}}, {{"id", 3}, {"name", "已关闭的模型"}}}));

  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(push);
  // Set before the task is added, because the endpoint gives whatever answer is stored when the
  // request comes. Both shots lie inside the 6-second film.
  Answer(R"({"shots": [{"start": 0.5, "end": 2.5, "narration": "他开口了。"}, {"start": 3, "end": 5, "narration": "又说了一句。"}]})");
  json written = Written(push, material, 2);
  ASSERT_EQ(written["status"], "GENOK") << written.dump();
  auto shots = Post("/aigc/narrate/segmentlist", {{"id", written["id"]}})["list"];
  ASSERT_EQ(shots.size(), 2u) << shots.dump();
  EXPECT_EQ(shots[0]["narration"], "他开口了。");
  EXPECT_EQ(shots[1]["start"], 3.0);
  EXPECT_EQ(shots[1]["end"], 5.0);
  // The prompt carried the film's dialogue, read from the subtitle file.
  std::lock_guard lock(mutex_);
  // One task leads to one request, with no second attempt after a usable answer. The name sent is
  // the "model" from the settings, not the display name.
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0]["model"], "qwen-local");
  // dump() leaves non-ASCII characters unescaped by default, so the Chinese line can be searched
  // for directly.
  EXPECT_NE(prompts_[0].dump().find("第二句台词"), std::string::npos) << prompts_[0].dump();
}

TEST_F(LocalServiceChatModel, BadAnswersAndAnEndpointThatIsDownFailTheTaskPlainly) {
  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  int64_t material = AnalysedMaterial(push);
  struct Case {
    const char* name;
    int64_t model;
    std::string answer;
    std::string message;  // the task's message starts with this
  };
  // The first answer is broken by a comma before the closing brace. The second ends at 30 s in a
  // 6-second film, and its message gives the times with one decimal. The third row needs no
  // answer, since model 3 points at a port where nothing listens.
  const Case cases[] = {
      {"malformed JSON", 2, R"({"shots": [{"start": 1, "end": 2,}]})", "生成分镜失败: 文案模型的回答无法解析: JSON 格式错误"},
      {"outside the source", 2, R"({"shots": [{"start": 4, "end": 30, "narration": "太长了"}]})",
       "生成分镜失败: 文案模型给出的分镜无效: 第 1 个分镜的时间 4.0–30.0 秒超出视频范围"},
      {"endpoint down", 3, "", "生成分镜失败: 无法连接文案模型服务: "},
  };
  for (const Case& c : cases) {
    Answer(c.answer);
    json written = Written(push, material, c.model);
    EXPECT_EQ(written["status"], "FAIL") << c.name << ": " << written.dump();
    EXPECT_TRUE(written.value("message", "").starts_with(c.message)) << c.name << ": " << written.dump();
    // A failed script leaves no shots behind, not even the valid part of an answer.
    EXPECT_TRUE(Post("/aigc/narrate/segmentlist", {{"id", written["id"]}})["list"].empty()) << c.name;
  }
}

}  // namespace
