// Speech synthesis of a narration task against the fake service on loopback:
// the retry rule, the three-request limit, the stored files, the path report
// and the failure texts the task driver passes on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app/api/http_api.h"
#include "support/fake_service.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"
#include "common/util/token.h"
#include "app/voice/voice.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;
using testsupport::RecordedRequest;

constexpr const char* kGen = "/aigc/voice/gen";
constexpr const char* kReport = "/aigc/narrate/updatevoicepath";
constexpr int64_t kTaskId = 77;

// Sets the ID and a text that holds it, such as "第7段解说" for 7. SpeechDir stays at its default, so
// a path found there later came from the run or was planted by the test.
types::NarrateSegment Narrated(int64_t id) {
  types::NarrateSegment segment;
  segment.ID = id;
  segment.Narration = "第" + std::to_string(id) + "段解说";
  return segment;
}

// Original sound: not synthesized even though it carries text.
types::NarrateSegment Original(int64_t id) {
  types::NarrateSegment segment = Narrated(id);
  segment.OST = 1;
  return segment;
}

// The clone name goes into VoiceDeploy for either voice type, even when it is empty. It is
// therefore up to the code under test to decide whether the name reaches the request.
types::ClipNarrate Bundle(std::vector<types::NarrateSegment> segments, int voiceType = 1,
                          const std::string& cloneName = "", std::optional<int64_t> voiceId = 8) {
  types::ClipNarrate bundle;
  bundle.Task.ID = kTaskId;
  bundle.Task.VoiceType = voiceType;
  bundle.Task.VoiceDeploy = json{{"clone_name", cloneName}, {"volume", 100}}.dump();
  // Without an ID the optional Voice stays empty, which the request test expects to see sent as a
  // null "id".
  if (voiceId) {
    bundle.Voice.emplace();
    bundle.Voice->ID = *voiceId;
  }
  bundle.Segment = std::move(segments);
  return bundle;
}

FakeReply Answer(int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// Throws when the body has no segmentid, so a request lacking one cannot pass for segment 0.
int64_t SegmentIdOf(const RecordedRequest& request) { return request.Json().at("segmentid").get<int64_t>(); }

class VoiceSynthesisTest : public testsupport::TempDirTest {
 protected:
  // HOME is redirected before the token is stored. A reply for the report path is set here, while
  // each test chooses its own answer for the synthesis path.
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    ASSERT_TRUE(util::SetUserToken("voice-token"));
    httpApi.SetHeld(api::API{fake.BaseUrl(), ""});
    fake.Reply(kReport, Envelope({{"status", 2}, {"msg", "ok"}}));
    // The tone lies in the test folder itself and not in temp/speech, so SpeechFiles does not
    // count it. Its bytes serve as the body of successful answers.
    const std::string tone = (dir() / "tone.wav").string();
    auto made = testsupport::MakeAudio(tone, 0.2);
    ASSERT_TRUE(made) << made.error().message;
    wav = util::ReadFile(tone).value();
  }
  // Drops the HOME override before the base class tears down the folder that HOME points into.
  void TearDown() override {
    home.reset();
    TempDirTest::TearDown();
  }

  // The stop source is local and never asked to stop, so these runs go to their own end; the stop
  // test calls voice::Compound itself. Results arrive in the caller's bundle, which is passed by
  // reference.
  base::Status Compound(types::ClipNarrate& bundle, const api::UserInfo* user = &signedIn) {
    std::stop_source stop;
    return voice::Compound(stop.get_token(), httpApi, user, bundle);
  }

  // A folder that was never created gives an empty list, so "no files" holds either way. Directory
  // order is unspecified, which is why the tests use the result only for its size.
  std::vector<fs::path> SpeechFiles() const {
    std::vector<fs::path> files;
    const fs::path folder = dir() / "temp" / "speech";
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }

  // Joins the pairs of all report requests in the order recorded, so callers do not depend on how
  // many requests carried them. It reads the fixture's service only; a test with its own service
  // has to collect the pairs itself.
  std::vector<json> ReportedPairs() const {
    std::vector<json> pairs;
    for (const RecordedRequest& request : fake.RequestsTo(kReport)) {
      json body = request.Json();
      EXPECT_EQ(body.at("taskid"), kTaskId);
      for (const json& pair : body.at("segment")) pairs.push_back(pair);
    }
    return pairs;
  }

  // Static because the default argument of Compound takes its address, and a default argument
  // cannot name a non-static member.
  static inline const api::UserInfo signedIn = [] {
    api::UserInfo user;
    user.id = 1;
    return user;
  }();
  // Declared before httpApi, so it is destroyed after the client that was pointed at it.
  testsupport::FakeService fake;
  api::HttpApi httpApi;
  std::unique_ptr<testsupport::ScopedEnv> home;
  std::string wav;
};

TEST_F(VoiceSynthesisTest, EachFirstFailureIsRetriedOnceAndEverySpeechIsStoredAndReported) {
  std::mutex mutex;
  std::map<int64_t, int> attempts;
  // Synthesis requests overlap, so the attempt counts are changed under a lock.
  fake.ReplyWith(kGen, [&](const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    // A segment seen for the first time starts at 0. Its first request therefore gets the 500, the
    // second finds 1 and gets audio.
    if (attempts[SegmentIdOf(request)]++ == 0) return Answer(500, "busy");
    return Answer(200, wav);  // WAV bytes, although the file is named .mp3
  });
  std::vector<types::NarrateSegment> segments;
  for (int64_t id = 1; id <= 10; ++id) segments.push_back(Narrated(id));
  types::ClipNarrate bundle = Bundle(segments);
  // Fixes the mask for the permission check below: a file created with 0666 under 022 ends up as
  // 0644, whatever mask the test was started with.
  const mode_t previousMask = umask(022);

  auto done = Compound(bundle);
  // The mask belongs to the whole process. It is put back before the ASSERT, which leaves the test
  // on failure.
  umask(previousMask);
  ASSERT_TRUE(done) << done.error().message;

  // Ten segments with one failure and one retry each. The loop below makes sure that the 20 are
  // spread evenly, not three for one segment and one for another.
  EXPECT_EQ(fake.RequestsTo(kGen).size(), 20u);
  for (const auto& [id, count] : attempts) EXPECT_EQ(count, 2) << "segment " << id;

  ASSERT_EQ(SpeechFiles().size(), 10u);
  // A version 4 UUID, an underscore and the segment ID. The one capture group takes the ID, so
  // match[1] can be compared with the segment.
  const std::regex name(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_(\d+)\.mp3$)");
  std::vector<json> pairs = ReportedPairs();
  // Must hold before the loop, which indexes pairs by segment position.
  ASSERT_EQ(pairs.size(), 10u);
  for (size_t i = 0; i < bundle.Segment.size(); ++i) {
    const types::NarrateSegment& segment = bundle.Segment[i];
    SCOPED_TRACE("segment " + std::to_string(segment.ID));
    ASSERT_TRUE(fs::exists(segment.SpeechDir));
    // Compares the folders themselves and not their spelling, so a relative path or a symbolic
    // link on the way does not matter.
    EXPECT_TRUE(fs::equivalent(fs::path(segment.SpeechDir).parent_path(), dir() / "temp" / "speech"));
    std::smatch match;
    const std::string file = fs::path(segment.SpeechDir).filename().string();
    ASSERT_TRUE(std::regex_match(file, match, name)) << file;
    EXPECT_EQ(match[1], std::to_string(segment.ID));
    EXPECT_EQ(util::ReadFile(segment.SpeechDir).value(), wav);
    EXPECT_EQ(fs::status(segment.SpeechDir).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Pairs are expected in segment order, although the answers may arrive in another one.
    EXPECT_EQ(pairs[i], (json{{"id", segment.ID}, {"path", segment.SpeechDir}}));
  }
}

// Segments whose requests fail twice, with or without speech kept from an earlier run.
TEST_F(VoiceSynthesisTest, SegmentsLeftWithoutSpeech) {
  struct Case {
    const char* name;
    std::vector<types::NarrateSegment> segments;
    std::map<int64_t, std::string> earlier;  // SpeechDir from an earlier run
    std::string error;                       // empty: success
    // Two narrated segments with two attempts each make 4 in every case; original sound adds none.
    // A path kept from an earlier run does not save a segment from being requested again.
    size_t requests;
    std::vector<json> reported;
  };
  // The first and last cases both end without any speech, yet their texts differ: in the first,
  // three original-sound segments remain beside the two failures, while in the last 2 of 2
  // segments fail. A kept path counts as speech, so the second case succeeds and the third reports
  // segment 3 although it fails as a whole.
  const std::vector<Case> cases = {
      {"two narrated among three original sound",
       {Narrated(1), Original(2), Narrated(3), Original(4), Original(5)},
       {},
       "部分片段合成语音失败，请检查额度是否充足",
       4,
       {}},
      {"both keep an earlier path",
       {Narrated(1), Original(2), Narrated(3), Original(4), Original(5)},
       {{1, "/earlier/a_1.mp3"}, {3, "/earlier/b_3.mp3"}},
       "",
       4,
       {{{"id", 1}, {"path", "/earlier/a_1.mp3"}}, {{"id", 3}, {"path", "/earlier/b_3.mp3"}}}},
      {"one keeps an earlier path",
       {Narrated(1), Original(2), Narrated(3), Original(4), Original(5)},
       {{3, "/earlier/b_3.mp3"}},
       "部分片段合成语音失败，请检查额度是否充足",
       4,
       {{{"id", 3}, {"path", "/earlier/b_3.mp3"}}}},
      {"every segment fails", {Narrated(1), Narrated(2)}, {}, "请检查额度是否足够", 4, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new service for each case starts its request records at zero, so the counts can be
    // compared directly. The client has to be pointed at it each time.
    testsupport::FakeService service;
    service.Reply(kGen, Answer(500, "no quota"));
    service.Reply(kReport, Envelope({{"status", 2}}));
    httpApi.SetHeld(api::API{service.BaseUrl(), ""});
    types::ClipNarrate bundle = Bundle(test.segments);
    // The planted paths name files the test never creates, so the run is expected to keep and
    // report them without finding them on disk.
    for (auto& segment : bundle.Segment) {
      if (test.earlier.contains(segment.ID)) segment.SpeechDir = test.earlier.at(segment.ID);
    }

    auto done = Compound(bundle);

    EXPECT_EQ(base::ErrorText(done), test.error);
    EXPECT_EQ(service.RequestsTo(kGen).size(), test.requests);
    std::vector<json> pairs;
    for (const RecordedRequest& request : service.RequestsTo(kReport)) {
      const json body = request.Json();
      for (const json& pair : body.at("segment")) pairs.push_back(pair);
    }
    EXPECT_EQ(pairs, test.reported);
    EXPECT_TRUE(SpeechFiles().empty());
  }
}

TEST_F(VoiceSynthesisTest, RequestNamesTheVoiceAndTheCloneOnlyForClonedVoices) {
  struct Case {
    const char* name;
    int voiceType;
    std::string cloneName;
    std::optional<int64_t> voiceId;
    json body;
  };
  // The catalogue case has a clone name in its settings and must still leave it out. Bodies are
  // compared whole, so an extra key fails too, and emo_text has to be present as null.
  const std::vector<Case> cases = {
      {"catalogue voice", 1, "我的声音", 8, {{"id", 8}, {"segmentid", 5}, {"emo_text", nullptr}}},
      {"cloned voice",
       2,
       "我的声音",
       8,
       {{"id", 8}, {"segmentid", 5}, {"clone_name", "我的声音"}, {"emo_text", nullptr}}},
      {"no voice", 1, "", std::nullopt, {{"id", nullptr}, {"segmentid", 5}, {"emo_text", nullptr}}},
  };
  fake.Reply(kGen, Answer(200, wav));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The service keeps its records across the cases, so each case is measured from the count
    // before it. The first answer succeeds, which makes exactly one more request.
    const size_t before = fake.RequestsTo(kGen).size();
    types::ClipNarrate bundle = Bundle({Narrated(5)}, test.voiceType, test.cloneName, test.voiceId);
    auto done = Compound(bundle);
    ASSERT_TRUE(done) << done.error().message;
    auto requests = fake.RequestsTo(kGen);
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().Json(), test.body);
  }
}

TEST_F(VoiceSynthesisTest, UnusableSettingsFailBeforeAnyRequest) {
  struct Case {
    const char* name;
    int voiceType;
    std::string voiceDeploy;
    std::string error;  // of GenerateHttpApiGen; a prefix where the decoder adds its cause
  };
  const std::vector<Case> cases = {
      {"cloned voice without a name", 2, R"({"clone_name":""})", "音色克隆名称为空，请重新选择"},
      {"cloned voice without settings", 2, "{}", "音色克隆名称为空，请重新选择"},
      {"empty settings", 1, "", "解析语音配置失败: "},
      {"settings not JSON", 1, "{clone", "解析语音配置失败: "},
      {"settings of the wrong kind", 1, R"({"volume":"loud"})", "解析语音配置失败: "},
  };
  fake.Reply(kGen, Answer(200, wav));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Bundle writes well-formed settings only, so the broken text replaces them afterwards.
    types::ClipNarrate bundle = Bundle({Narrated(1), Narrated(2)}, test.voiceType);
    bundle.Task.VoiceDeploy = test.voiceDeploy;
    std::stop_source stop;

    // Called directly to see the exact cause. Compound, run on the same bundle below, turns each
    // of these causes into its general text.
    auto generated = voice::GenerateHttpApiGen(stop.get_token(), httpApi, bundle.Segment, bundle.Voice, bundle.Task);
    ASSERT_FALSE(generated);
    EXPECT_TRUE(generated.error().message.starts_with(test.error)) << generated.error().message;
    EXPECT_EQ(base::ErrorText(Compound(bundle)), "请检查额度是否足够");
  }
  // Covers the report path as well as synthesis, for both calls in every case.
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(VoiceSynthesisTest, WithoutASignedInUserNothingIsRequested) {
  // Synthesis would succeed if it were asked for, so only the check of the user can be what ends
  // the run.
  fake.Reply(kGen, Answer(200, wav));
  types::ClipNarrate bundle = Bundle({Narrated(1)});
  EXPECT_EQ(base::ErrorText(Compound(bundle, nullptr)), "用户信息不存在，请先登录");
  EXPECT_TRUE(fake.Requests().empty());
  EXPECT_TRUE(bundle.Segment[0].SpeechDir.empty());
}

TEST_F(VoiceSynthesisTest, NoMoreThanThreeRequestsAreInFlight) {
  std::mutex mutex;
  int active = 0;
  int most = 0;
  fake.ReplyWith(kGen, [&](const RecordedRequest&) {
    {
      std::lock_guard lock(mutex);
      // Counted under the lock, which is released before the sleep. Held through the sleep, it
      // would let one handler in at a time and the peak would stay at 1.
      most = std::max(most, ++active);
    }
    // Long enough for the walk to start every request it is allowed to.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard lock(mutex);
    --active;
    return Answer(200, wav);
  });
  std::vector<types::NarrateSegment> segments;
  // Seven segments exceed the limit more than twice over, so the run has to refill free places:
  // with equal delays about 3, 3 and 1.
  for (int64_t id = 1; id <= 7; ++id) segments.push_back(Narrated(id));
  types::ClipNarrate bundle = Bundle(segments);

  auto done = Compound(bundle);

  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(fake.RequestsTo(kGen).size(), 7u);
  // Equality catches a run that is too slow as well as one over the limit; one request at a time
  // would give 1.
  EXPECT_EQ(most, 3);
  EXPECT_EQ(SpeechFiles().size(), 7u);
}

TEST_F(VoiceSynthesisTest, StopDuringTheWalkEndsTheRunWithoutSpeech) {
  // Requests wait at the service until the gate opens, so the walk stops
  // while three of them are in flight and three segments still wait.
  // Shared with the script, which may still be returning when the test ends.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  // Holds the gate by shared pointer and its own copy of the audio, so a late handler touches
  // neither the test's locals nor the fixture.
  fake.ReplyWith(kGen, [gate, audio = wav](const RecordedRequest&) {
    std::unique_lock lock(gate->mutex);
    // The predicate covers spurious wake-ups and a gate opened before the wait began. The time
    // limit keeps a failed run from blocking the service for good.
    gate->opened.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
    return Answer(200, audio);
  });
  std::vector<types::NarrateSegment> segments;
  for (int64_t id = 1; id <= 6; ++id) segments.push_back(Narrated(id));
  types::ClipNarrate bundle = Bundle(segments);
  std::stop_source stop;

  // Runs on another thread so that this one can stop it midway. The lambda refers to the bundle,
  // which must not be read before get has returned.
  auto run = std::async(std::launch::async,
                        [&] { return voice::Compound(stop.get_token(), httpApi, &signedIn, bundle); });
  ASSERT_TRUE(fake.WaitForRequests(kGen, 3));
  stop.request_stop();
  // The gate is still shut here, so the run is expected to end through the stop and not through an
  // answer.
  auto done = run.get();
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();

  EXPECT_EQ(base::ErrorText(done), "请检查额度是否足够");
  // Segments start in order, so the three requests in flight are those of 1 to 3, and the stop
  // must keep 4 to 6 from being sent.
  for (const RecordedRequest& request : fake.RequestsTo(kGen)) EXPECT_LE(SegmentIdOf(request), 3);
  EXPECT_TRUE(SpeechFiles().empty());
  EXPECT_TRUE(fake.RequestsTo(kReport).empty());
  for (const auto& segment : bundle.Segment) EXPECT_TRUE(segment.SpeechDir.empty());

  // Stopped before the walk: the cancellation itself is the cause.
  auto stopped = voice::GenerateHttpApiGen(stop.get_token(), httpApi, bundle.Segment, bundle.Voice, bundle.Task);
  EXPECT_EQ(base::ErrorText(stopped), "任务已取消: context canceled");
}

}  // namespace
