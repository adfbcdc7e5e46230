// Subtitles read from a material's picture, through the local service over
// real HTTP and the real push channel: the lines become the material's
// dialogue, the band stays with the material across a restart, and a
// database from before the band was kept still serves its materials.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "service/analysis/burned.h"
#include "common/ffmpeg/runner.h"
#include "service/accounts/secrets.h"
#include "service/store/store.h"
#include "support/local_service_fixture.h"
#include "support/media_fixtures.h"

namespace {

using nlohmann::json;

// Four lines, enough for a band, the last one fading.
const std::vector<testsupport::BurnedLine> kLines = {
    {1.0, 3.5, "今天晚上我们一起去吃饭吧"},
    {4.0, 6.5, "你知道他为什么没有来吗"},
    {7.0, 9.5, "我已经等了整整三个小时"},
    {10.0, 12.5, "这件事情你不要告诉别人", true},
};

// Seconds of a detail's time text, "HH:MM:SS.mmm".
double Seconds(const json& text) {
  int hours = 0, minutes = 0;
  double seconds = 0;
  // All three conversions must match, or the test fails and the fields not read stay 0. `%lf`
  // takes the fraction along with the seconds, so "00:01:02.500" gives 0 * 3600 + 1 * 60 + 2.5 =
  // 62.5.
  EXPECT_EQ(std::sscanf(text.get<std::string>().c_str(), "%d:%d:%lf", &hours, &minutes, &seconds), 3) << text;
  return hours * 3600 + minutes * 60 + seconds;
}

// Tests must fill `token` themselves, through SignIn or a login of their own, before they call
// Post, which sends it with each request.
class LocalServicePictureSubtitles : public testsupport::LocalServiceTest {
 protected:
  void SignIn() {
    token = testsupport::SignUp(*client, log, "13800138000", "pw");
    // An ASSERT leaves just this helper: the calling test goes on with an empty token after the
    // failure is recorded.
    ASSERT_FALSE(token.empty());
  }

  json Post(const std::string& path, const json& body) { return client->Post(path, body, token).body; }

  // Adds the film and analyses it from its own file; returns the material's
  // id and the push that ended the analysis.
  std::pair<int64_t, json> Analysed(const std::string& film) {
    // The channel is open before the analysis is started, so the push that ends it cannot go out
    // unheard.
    testsupport::PushClient push;
    EXPECT_TRUE(push.Connect(service->Port(), token));
    auto added = Post("/aigc/material/add", {{"remarks", "电影"}, {"path", film}, {"classid", 0}, {"type", 1}, {"parsetype", 1}});
    EXPECT_EQ(added["status"], 2) << added.dump();
    int64_t id = added["data"].value("id", int64_t{0});
    // With no uploaded files named, the film is read from the material's `path`. This needs a
    // service that is not shared; a shared one refuses such a request.
    auto parse = Post("/aigc/material/parse", {{"id", id}, {"duration", 14}, {"files", {{"video_files", nullptr}, {"audio_file", nullptr}}}});
    EXPECT_EQ(parse["status"], 2) << parse.dump();
    // Status 1 means still running and is passed over. Three pushes are looked at, with up to 120
    // seconds for each, and a wait without a push gives up at once. The id is not compared, so a
    // test should have one analysis running at a time.
    for (int i = 0; i < 3; ++i) {
      auto change = push.NextOfType("changeMaterial", std::chrono::seconds(120));
      if (!change) break;
      if ((*change)["data"]["parsestatus"] != 1) return {id, (*change)["data"]};
    }
    ADD_FAILURE() << "the analysis did not finish";
    // The null json lets the caller's checks on its fields fail in the ordinary way.
    return {id, json()};
  }

  std::string token;
};

TEST_F(LocalServicePictureSubtitles, BurnedInLinesBecomeTheDialogueAndTheBandStaysWithTheMaterial) {
  SignIn();
  std::string film = (dir() / "film.mp4").string();
  ASSERT_TRUE(testsupport::MakeSubtitledVideo(film, kLines, 14));
  auto [id, finished] = Analysed(film);

  // The card learns it at once: parsed, its subtitles read from the picture.
  EXPECT_EQ(finished["parsestatus"], 2) << finished.dump();
  EXPECT_EQ(finished["parsemessage"], "已从画面识别字幕 4 句");
  ASSERT_TRUE(finished["subtitleband"].is_object()) << finished.dump();

  // Used on the detail's video and on a list entry, which must carry the same band. Its edges are
  // shares of the picture height measured from the top: with a height of 360, a margin of 20 and a
  // font size of 24, say, top is 316 / 360 = 0.878 and bottom 340 / 360 = 0.944. The tolerance of
  // 0.03 is such a share too, not pixels.
  auto check = [&](const json& record) {
    SCOPED_TRACE(record.dump());
    const json& band = record["subtitleband"];
    ASSERT_TRUE(band.is_object());
    EXPECT_EQ(band["width"], testsupport::kBurnedWidth);
    EXPECT_EQ(band["height"], testsupport::kBurnedHeight);
    double height = testsupport::kBurnedHeight;
    EXPECT_NEAR(band["top"].get<double>(), (height - testsupport::kBurnedMarginV - testsupport::kBurnedFontSize) / height, 0.03);
    EXPECT_NEAR(band["bottom"].get<double>(), (height - testsupport::kBurnedMarginV) / height, 0.03);
    EXPECT_GT(band["confidence"].get<double>(), 0.5);
    EXPECT_EQ(record["parsemessage"], "已从画面识别字幕 4 句");
  };

  auto detail = Post("/aigc/material/detail", {{"id", id}});
  ASSERT_EQ(detail["status"], 2) << detail.dump();
  check(detail["data"]["video"]);
  const json& scripts = detail["data"]["scripts"];
  // The count is asserted first because the loop indexes `scripts` by the positions of `kLines`,
  // and reading past the end of a const json array is undefined.
  ASSERT_EQ(scripts.size(), kLines.size()) << scripts.dump();
  for (size_t i = 0; i < kLines.size(); ++i) {
    SCOPED_TRACE(kLines[i].text);
    // One edit per line is tolerated in the recognised text, and below half a second either way in
    // its times: the line at 10.0 may start anywhere from 9.5 to 10.5.
    EXPECT_LE(localservice::analysis::EditDistance(scripts[i]["text"].get<std::string>(), kLines[i].text), 1u) << scripts[i]["text"];
    EXPECT_NEAR(Seconds(scripts[i]["start"]), kLines[i].start, 0.5);
    EXPECT_NEAR(Seconds(scripts[i]["end"]), kLines[i].end, 0.5);
  }

  // Kept in the database: the task dialog's detail and the list read it
  // after a restart.
  Restart();
  // The token from before the restart is used again, so this also needs the sign-in to outlast it.
  check(Post("/aigc/material/detail", {{"id", id}, {"simple", true}})["data"]["video"]);
  auto list = Post("/aigc/material/list", {{"page", 1}, {"size", 10}, {"type", 1}});
  ASSERT_EQ(list["list"].size(), 1u) << list.dump();
  check(list["list"][0]);
}

// A service that members share reads their uploaded pieces, never the film.
class LocalServicePictureSubtitlesFromPieces : public LocalServicePictureSubtitles {
 protected:
  void SetUp() override {
    // Set before the base SetUp, because the service is already running when that returns.
    shared = true;
    LocalServicePictureSubtitles::SetUp();
  }

  // Uploads a piece as the application does; returns its address.
  std::string Upload(const std::string& file) {
    std::string content = testsupport::Slurp(file);
    // The token is asked for with the exact size of the content, since an upload larger than its
    // grant is refused.
    auto granted = Post("/aigc/file/gettoken", {{"upload_type", 2}, {"file_name", "piece.mp4"}, {"file_size", content.size()}});
    httplib::Client server("127.0.0.1", service->Port());
    httplib::MultipartFormDataItems items = {{"file", content, "piece.mp4", "application/octet-stream"}};
    auto result = server.Post("/api/file/upload", {{"Token", granted["data"].value("token", "")}}, items);
    EXPECT_TRUE(result && result->status == 200);
    return result ? json::parse(result->body, nullptr, false).value("url", "") : "";
  }
};

TEST_F(LocalServicePictureSubtitlesFromPieces, ThePiecesLinesFollowOneAnotherAndShareOneBand) {
  SignIn();
  // Three lines in each ten-second piece.
  std::vector<testsupport::BurnedLine> lines = kLines;
  // The fourth line goes, so the last one left ends at 9.5. The new ones then run 10.5 to 13, 14
  // to 16.5 and 17.5 to 20: none crosses the cut at 10 seconds, and the last ends with the film.
  lines.pop_back();
  for (const char* text : {"外面下雨了记得带伞", "他说的话你都相信吗", "一切都会好起来的"}) {
    double start = lines.back().end + 1;
    lines.push_back({start, start + 2.5, text});
  }
  ASSERT_TRUE(testsupport::MakeSubtitledVideo("film.mp4", lines, 20));
  std::vector<json> files;
  for (int piece = 0; piece < 2; ++piece) {
    std::string name = "piece" + std::to_string(piece) + ".mp4";
    std::string output;
    // Encoding anew lets a piece begin at the asked second instead of at a keyframe. Its own clock
    // starts at zero, so the line at 10.5 in the film stands at 0.5 in the second piece.
    base::Status cut = ffmpeg::RunProcess(
        "ffmpeg", {"-v", "error", "-nostdin", "-y", "-ss", std::to_string(piece * 10), "-i", "film.mp4", "-t", "10",
                   "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", name},
        ffmpeg::Capture::kCombined, std::stop_token(), output);
    ASSERT_TRUE(cut) << output;
    files.push_back({{"id", piece + 1}, {"url", Upload(name)}});
  }

  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  // The path is not where the film was made; the lines have to come from the uploaded pieces.
  int64_t id = Post("/aigc/material/add", {{"path", "/elsewhere/film.mp4"}, {"type", 1}})["data"]["id"];
  auto parse = Post("/aigc/material/parse", {{"id", id}, {"duration", 20}, {"files", {{"video_files", files}, {"audio_file", nullptr}}}});
  ASSERT_EQ(parse["status"], 2) << parse.dump();
  std::optional<json> change;
  // Unlike in Analysed, a wait that ends without a push is tried again, up to three waits in all.
  for (int i = 0; i < 3 && (!change || (*change)["data"]["parsestatus"] == 1); ++i) {
    change = push.NextOfType("changeMaterial", std::chrono::seconds(120));
  }
  ASSERT_TRUE(change);
  ASSERT_EQ((*change)["data"]["parsestatus"], 2) << change->dump();

  auto detail = Post("/aigc/material/detail", {{"id", id}});
  const json& band = detail["data"]["video"]["subtitleband"];
  ASSERT_TRUE(band.is_object()) << detail.dump();
  double height = testsupport::kBurnedHeight;
  EXPECT_NEAR(band["top"].get<double>(), (height - testsupport::kBurnedMarginV - testsupport::kBurnedFontSize) / height, 0.03);
  EXPECT_NEAR(band["bottom"].get<double>(), (height - testsupport::kBurnedMarginV) / height, 0.03);
  const json& scripts = detail["data"]["scripts"];
  ASSERT_EQ(scripts.size(), lines.size()) << scripts.dump();
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_LE(localservice::analysis::EditDistance(scripts[i]["text"].get<std::string>(), lines[i].text), 1u);
    // The times are checked on the film's clock: the fourth line must be near 10.5, not 0.5, which
    // holds only if the first piece's length is added to the second's times.
    EXPECT_NEAR(Seconds(scripts[i]["start"]), lines[i].start, 0.5);
    EXPECT_NEAR(Seconds(scripts[i]["end"]), lines[i].end, 0.5);
  }
}

TEST_F(LocalServicePictureSubtitles, AFilmWithASubtitleFileHasNoBand) {
  SignIn();
  testsupport::FixtureVideo video;
  video.seconds = 3;
  std::string film = (dir() / "plain.mp4").string();
  ASSERT_TRUE(testsupport::MakeVideo(film, video));
  // The subtitle file has the film's name and folder, which is how the service finds it without
  // being told.
  std::ofstream(dir() / "plain.srt") << "1\n00:00:00,500 --> 00:00:02,000\n文件里的台词\n";
  auto [id, finished] = Analysed(film);
  EXPECT_EQ(finished["parsestatus"], 2) << finished.dump();
  // A missing key would pass as well, since indexing a json object that is not const adds the key
  // as null.
  EXPECT_TRUE(finished["subtitleband"].is_null());
  EXPECT_EQ(finished["parsemessage"], "");
  auto detail = Post("/aigc/material/detail", {{"id", id}});
  EXPECT_TRUE(detail["data"]["video"]["subtitleband"].is_null()) << detail.dump();
  EXPECT_EQ(detail["data"]["scripts"].size(), 1u);
}

TEST_F(LocalServicePictureSubtitles, MaterialsFromBeforeTheBandWasKeptStillLoad) {
  // A database as the previous version left it: schema 4, a user with a
  // parsed material and its dialogue.
  service.reset();
  auto folder = dir() / "service";
  // The write-ahead log and its index go with the database: a leftover log belongs to the old file
  // and must not meet the new one.
  for (const char* name : {"service.db", "service.db-wal", "service.db-shm"}) std::filesystem::remove(folder / name);
  {
    SQLite::Database db((folder / "service.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    const auto& steps = localservice::store::Migrations();
    // Just the first four steps are run, and `user_version` records that, so the service itself
    // has to bring the database up to date when it starts.
    for (int i = 0; i < 4; ++i) db.exec(steps[i]);
    db.exec("PRAGMA user_version = 4");
    SQLite::Statement user(db, "INSERT INTO users(id, acc, pass_hash, created_at) VALUES(1, '13900139000', ?, 0)");
    // The hash is made from the same PassText form that the login below sends; hashing the plain
    // password would make that login fail.
    user.bind(1, localservice::accounts::HashPassword(testsupport::PassText("kept")));
    user.exec();
    // The row belongs to user 1, inserted above, and names no band. Its dialogue is stored as JSON
    // with times in plain seconds.
    db.exec(
        "INSERT INTO materials(user_id, path, parsestatus, duration, scripts, created_at) "
        "VALUES(1, '/films/old.mp4', 2, 30, '[{\"start\":1,\"end\":2,\"text\":\"旧的台词\"}]', '2026-01-01 00:00:00')");
  }
  Start();
  // The account is already in the database, so the test logs in to it instead of signing up.
  auto login = client->Post("/user/login", {{"acc", "13900139000"}, {"pass", testsupport::PassText("kept")}});
  token = login.body["data"].value("token", "");
  ASSERT_FALSE(token.empty()) << login.raw;
  auto list = Post("/aigc/material/list", {{"page", 1}, {"size", 10}, {"type", 1}});
  ASSERT_EQ(list["list"].size(), 1u) << list.dump();
  EXPECT_TRUE(list["list"][0]["subtitleband"].is_null());
  auto detail = Post("/aigc/material/detail", {{"id", list["list"][0]["id"]}});
  EXPECT_TRUE(detail["data"]["video"]["subtitleband"].is_null()) << detail.dump();
  // The old dialogue must come through the upgrade unchanged, not merely the material's row.
  EXPECT_EQ(detail["data"]["scripts"][0]["text"], "旧的台词");
}

}  // namespace
