// The narration task driver against the fake service and real FFmpeg: the
// reports of a run, its failures before assembly, stops (during a run, while
// waiting, for a task not held), refused reports, the queue's concurrency
// and the handling of bad command data.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/program/state.h"
#include "app/config/current.h"
#include "narrate_reports.h"
#include "app/task/task_queue.h"
#include "app/shell/bridge.h"
#include "app/shell/context.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/media_fixtures.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "app/task/driver.h"
#include "app/task/listeners.h"
#include "app/types/json.h"
#include "common/util/token.h"

namespace {

namespace fs = std::filesystem;
using narratetest::Gate;
using narratetest::Report;
using nlohmann::json;
using testsupport::Envelope;

constexpr const char* kTaskPath = "/aigc/narrate/gettask";
constexpr const char* kUserPath = "/aigc/user/info";
// Shown in the window when the service does not accept a progress or failure report sent by the
// driver.
constexpr const char* kReportRefused = "反馈视频剪辑状态失败,请检查网络";

const json kUser = {{"id", 7}, {"acc", "li"}, {"name", "李"}};

// Fixture that joins a real driver to a fake service and a recording window. Commands enter as
// events on the context, through the bridge or by a direct call to the driver; a worker then
// fetches the task from the fake, and its reports end up in `reports` while the texts for the user
// end up in `window`. Runs are asynchronous, so a test waits for the final report of a task before
// it compares anything.
class NarrateDriverTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Set before the token is stored, so that whatever looks up HOME from here on finds the
    // temporary folder.
    home_ = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    // No desktop session: the finished-task notification fails at once and is only logged.
    bus_ = std::make_unique<testsupport::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    ASSERT_TRUE(util::SetUserToken("token"));
    // Two workers suit every test.
    config::Config settings;
    settings.concurrency = 2;
    // Must come before the first command: the driver reads the concurrency when it makes its queue
    // and keeps that queue afterwards.
    config::SetCurrent(settings);

    state.httpApi.SetHeld(api::API{fake.BaseUrl(), ""});
    state.httpApi.Start(context.Emitter());
    state.events.Start(&context);
    // Connects the "clipTask" and "cancelTask" events to the driver. Without it, the tests that
    // use context.Emit would wait for a report that never comes.
    task::SetupEventListeners(context, driver);

    fake.Reply(kUserPath, Envelope({{"status", 2}, {"msg", "ok"}, {"data", kUser}}));
    fake.ReplyWith(kTaskPath, [this](const testsupport::RecordedRequest& request) { return AnswerTask(request); });
  }

  void TearDown() override {
    OpenAllGates();
    // Workers have to be finished before the environment variables and the temporary folder are
    // given up, since a run still going would use them.
    narratetest::WaitUntilIdle(driver);
    bus_.reset();
    home_.reset();
    TempDirTest::TearDown();
  }

  // A task whose media are real: a two-second source, a narrated segment
  // whose speech file is made here, and an original-sound segment.
  json PlayableTask(int64_t id) {
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns json.
    EXPECT_TRUE(testsupport::MakeVideo("source.mp4", {.seconds = 2}));
    EXPECT_TRUE(testsupport::MakeAudio("speech.wav", 0.8));
    types::ClipNarrate bundle;
    bundle.Task.ID = id;
    bundle.Task.Width = 160;
    bundle.Task.Height = 120;
    bundle.Task.LastHandle = 1;
    bundle.Task.Video.emplace();
    bundle.Task.Video->Path = (dir() / "source.mp4").string();
    // Gives each task its own output name: id 101 leads to output/clip101.mp4.
    bundle.Task.Video->Remarks = "clip" + std::to_string(id) + ".mov";
    types::Subtitle style;
    style.FontSize = 60;
    style.Position = "bottom";
    bundle.Task.Subtitle = json(style).dump();
    types::NarrateSegment narrated;
    narrated.ID = 1;
    narrated.End = 1;
    narrated.Narration = "第一段";
    // With a speech file already named, a command whose speek is false can go straight to the
    // assembly.
    narrated.SpeechDir = (dir() / "speech.wav").string();
    types::NarrateSegment original;
    original.ID = 2;
    original.Start = 1;
    original.End = 2;
    bundle.Segment = {narrated, original};
    return bundle;
  }

  // A task that fails before any media are touched needs none.
  static json TaskWithoutMedia(int64_t id) {
    // The single segment gets the task past the check for missing shots, so the run reaches the
    // user check and, if asked for, the speech stage. It has no video, so it suits only cases that
    // end there.
    types::ClipNarrate bundle;
    bundle.Task.ID = id;
    types::NarrateSegment segment;
    segment.ID = 1;
    segment.End = 1;
    segment.Narration = "一段";
    bundle.Segment = {segment};
    return bundle;
  }

  // Without segments the driver gives up right after the fetch, before its first "CLIP" report,
  // which makes this the quickest way to a finished run.
  static json EmptyTask(int64_t id) {
    types::ClipNarrate bundle;
    bundle.Task.ID = id;
    return bundle;
  }

  // Serves `bundle` for its task id; with a gate, the fetch waits at it.
  void Serve(const json& bundle, Gate* gate = nullptr) {
    std::lock_guard lock(mutex_);
    int64_t id = bundle.at("task").at("id");
    bundles_[id] = bundle;
    if (gate != nullptr) gates_[id] = gate;
  }

  // Called on the fake service's side while the test thread may be adding tasks. An id that was
  // never served leaves `bundle` null and is answered with status 1, which the driver treats as a
  // failure.
  testsupport::FakeReply AnswerTask(const testsupport::RecordedRequest& request) {
    int64_t id = request.Json().at("id");
    json bundle;
    Gate* gate = nullptr;
    {
      // The lock covers only the lookup. Waiting at the gate while holding it would keep a second
      // fetch from ever arriving, and the concurrency test needs two of them there at once.
      std::lock_guard lock(mutex_);
      if (auto found = bundles_.find(id); found != bundles_.end()) bundle = found->second;
      if (auto found = gates_.find(id); found != gates_.end()) gate = found->second;
    }
    if (gate != nullptr) gate->Pass();
    if (bundle.is_null()) return Envelope({{"status", 1}, {"msg", "任务不存在"}});
    return Envelope({{"status", 2}, {"msg", "ok"}, {"data", bundle}});
  }

  void OpenAllGates() {
    std::lock_guard lock(mutex_);
    for (auto& [id, gate] : gates_) gate->Open();
  }

  // `speek` asks for speech to be made before the cut; left false, the run uses the speech files
  // named in the task.
  static json Command(int64_t id, bool speek = false) { return {{"id", id}, {"speek", speek}}; }

  // Texts sent to the window as "msgEvent", in the order of sending. They are separate from the
  // reports to the service, and several tests check that the two differ.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const json& data : window.EventsNamed("msgEvent")) texts.push_back(data.get<std::string>());
    return texts;
  }

  size_t CountMessages(const std::string& text) const {
    auto texts = Messages();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }

  std::vector<int64_t> FetchedIds() const {
    std::vector<int64_t> ids;
    for (const auto& request : fake.RequestsTo(kTaskPath)) ids.push_back(request.Json().at("id"));
    return ids;
  }

  // The order of these members matters: each is built from one above it and destroyed before it.
  // The recorder needs the fake and the context needs the window, and `state`, which holds the
  // driver, goes away before all of them.
  testsupport::FakeService fake;
  narratetest::ReportRecorder reports{fake};
  testsupport::RecordingShell window;
  shell::Context context{window};
  // Its driver's queue is made on first use with the test's concurrency.
  app::State state;
  task::Driver& driver = state.driver;

 private:
  std::unique_ptr<testsupport::ScopedEnv> home_;
  std::unique_ptr<testsupport::ScopedEnv> bus_;
  std::mutex mutex_;  // guards bundles_ and gates_, read by the fake's handlers
  std::map<int64_t, json> bundles_;
  std::map<int64_t, Gate*> gates_;
};

TEST_F(NarrateDriverTest, AClipTaskRunsThroughEveryStageWithoutSpeech) {
  Serve(PlayableTask(101));
  context.Emit("clipTask", Command(101));
  ASSERT_TRUE(reports.WaitForEnd(101));

  auto told = reports.Of(101);
  // An ASSERT, because the lines below index into the list and would read past its end if a report
  // were missing.
  ASSERT_EQ(told.size(), 5u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0], (Report{"CLIP", "合成语音中", std::nullopt}));
  EXPECT_EQ(told[1], (Report{"CLIP", "开始剪辑", std::nullopt}));
  EXPECT_EQ(told[2], (Report{"EDITING", "剪辑分镜中", std::nullopt}));
  EXPECT_EQ(told[3], (Report{"COMPOUND", "合成视频中", std::nullopt}));
  EXPECT_EQ(told[4].status, "SUCCESS");
  EXPECT_EQ(told[4].message, "剪辑视频成功");
  ASSERT_TRUE(told[4].path);
  EXPECT_EQ(fs::path(*told[4].path), dir() / "output/clip101.mp4");
  EXPECT_TRUE(fs::exists(*told[4].path));

  // Only the id is sent to the service; the command's speek flag stays with the driver.
  EXPECT_EQ(fake.RequestsTo(kTaskPath).at(0).Json(), json({{"id", 101}}));
  EXPECT_EQ(fake.RequestsTo(kUserPath).size(), 1u);
  // The driver's own progress reports are not shown; assembly's are.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"剪辑分镜中", "合成视频中", "剪辑视频成功"}));
}

TEST_F(NarrateDriverTest, FailuresBeforeAssemblyAreReportedAndShown) {
  struct Case {
    const char* name;
    json bundle;                       // null: the service knows no such task
    testsupport::FakeReply userReply;  // the answer to the user check
    // An empty message in the last entry means that only the start of the text is fixed; the loop
    // below handles that case.
    std::vector<Report> expected;
    bool speek = false;
  };
  const testsupport::FakeReply signedIn = Envelope({{"status", 2}, {"msg", "ok"}, {"data", kUser}});
  const Report clip{"CLIP", "合成语音中", std::nullopt};
  testsupport::FakeReply broken;
  broken.status = 500;
  broken.body = "down";
  // Where the expected list starts tells how far the run came: the first two cases end before any
  // progress report, the others after the first "CLIP".
  std::vector<Case> cases = {
      {"unknown task", nullptr, signedIn, {{"FAIL", "获取剪辑任务失败: 任务不存在", std::nullopt}}},
      {"no segments", EmptyTask(202), signedIn, {{"FAIL", "剪辑失败: 请先生成分镜", std::nullopt}}},
      {"user refused", TaskWithoutMedia(203), Envelope({{"status", 99}, {"msg", "请重新登录"}}),
       {clip, {"FAIL", "解析用户信息失败: 请重新登录", std::nullopt}}},
      {"user request failed", TaskWithoutMedia(204), broken,
       {clip, {"FAIL", "解析用户信息失败", std::nullopt}}},
      {"user data unreadable", TaskWithoutMedia(205), Envelope({{"status", 2}, {"msg", "ok"}, {"data", {{"id", "x"}}}}),
       {clip, {"FAIL", "", std::nullopt}}},
      // The service makes no speech at all here.
      {"speech refused", TaskWithoutMedia(206), signedIn,
       {clip, {"FAIL", "合成语音失败: 请检查额度是否足够", std::nullopt}}, true},
  };
  // Raised before use, so the first case runs as 201, the second as 202 and so on. The ids written
  // into the bundles above follow this order, and a case inserted in the middle shifts those after
  // it.
  int64_t id = 200;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    // The unknown task is never served, so the fake refuses its id.
    if (!c.bundle.is_null()) Serve(c.bundle);
    fake.Reply(kUserPath, c.userReply);
    driver.ClipNarrate(Command(id, c.speek));
    ASSERT_TRUE(reports.WaitForEnd(id));
    // The fake sees the final report before the worker has dealt with the reply. Waiting here lets
    // the worker finish, so the window's messages are complete and the next case can replace the
    // user reply.
    narratetest::WaitUntilIdle(driver);

    auto told = reports.Of(id);
    ASSERT_EQ(told.size(), c.expected.size()) << ::testing::PrintToString(told);
    if (c.expected.back().message.empty()) {
      // The decoder's own words follow the fixed text.
      EXPECT_TRUE(told.back().message.starts_with("解析用户信息失败: ")) << told.back().message;
      // Takes over the actual text once its start has been checked, so the comparison of the whole
      // list below can still be exact.
      c.expected.back().message = told.back().message;
    }
    EXPECT_EQ(told, c.expected);
    EXPECT_EQ(Messages().back(), told.back().message);
  }
  // Nothing was edited.
  EXPECT_FALSE(fs::exists(dir() / "output"));
}

TEST_F(NarrateDriverTest, AStopDuringTheUserCheckEndsTheRunAsCancelled) {
  Serve(PlayableTask(301));
  // Holds back the answer to the user check, which fixes the point in the run at which the stop
  // arrives.
  Gate userCheck;
  fake.ReplyWith(kUserPath, [&userCheck](const testsupport::RecordedRequest&) {
    userCheck.Pass();
    return Envelope({{"status", 2}, {"msg", "ok"}, {"data", kUser}});
  });
  context.Emit("clipTask", Command(301));
  // The run is now past its first "CLIP" report and inside the user check. A stop sent earlier
  // could end it before that report and change the expected list.
  ASSERT_TRUE(userCheck.WaitForArrivals(1));
  driver.StopNarrate(json{{"id", 301}});
  userCheck.Open();
  ASSERT_TRUE(reports.WaitForEnd(301));

  // The second "CLIP" report, which announces the cutting, is missing: the run ended at the user
  // check even though the service's answer was a good one.
  EXPECT_EQ(reports.Of(301), (std::vector<Report>{{"CLIP", "合成语音中", std::nullopt},
                                                  {"FAIL", "任务已取消: context canceled", std::nullopt}}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"任务已取消: context canceled"});
  EXPECT_FALSE(fs::exists(dir() / "output"));
}

// Two workers: two fetches are held at once while a third task waits; the
// waiting one is stopped, and when its turn comes it reports the stop
// without fetching anything.
TEST_F(NarrateDriverTest, TwoTasksRunAtOnceAndAStoppedWaitingTaskReportsItsStop) {
  shell::Bridge bridge;
  app::BindAll(bridge, state);
  auto count = [&bridge](const char* name) { return bridge.Call(std::string("core.Core.") + name, json::array()); };
  EXPECT_EQ(count("GetNarrateTaskQueueCount"), json(0));
  EXPECT_EQ(count("GetNarrateTaskRunningCount"), json(0));

  Gate fetches;
  Serve(EmptyTask(311), &fetches);
  Serve(EmptyTask(312), &fetches);
  ASSERT_EQ(bridge.Call("core.Core.AddNarrateTask", json::array({Command(311)})), json(true));
  ASSERT_EQ(bridge.Call("core.Core.AddNarrateTask", json::array({Command(312)})), json(true));
  // Both workers are now held in their fetch, so the third task can only wait. Without this the
  // counts below would depend on timing.
  ASSERT_TRUE(fetches.WaitForArrivals(2));
  driver.ClipNarrate(Command(313));

  EXPECT_EQ(count("GetNarrateTaskQueueCount"), json(1));
  EXPECT_EQ(count("GetNarrateTaskRunningCount"), json(2));
  // The waiting task is only marked here. Its report needs a free worker, which is why the gate is
  // opened before waiting for the end of 313.
  driver.StopNarrate(json{{"id", 313}});
  fetches.Open();
  ASSERT_TRUE(reports.WaitForEnd(313));
  ASSERT_TRUE(reports.WaitForEnd(311));
  ASSERT_TRUE(reports.WaitForEnd(312));

  // The text for a cancelled run, not the "任务已停止" sent for an unknown id: the driver knew the task
  // while it was still waiting.
  EXPECT_EQ(reports.Of(313), (std::vector<Report>{{"FAIL", "任务已取消: context canceled", std::nullopt}}));
  EXPECT_EQ(CountMessages("任务已取消: context canceled"), 1u);
  auto fetched = FetchedIds();
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), 313), 0);
  EXPECT_EQ(reports.Of(311), (std::vector<Report>{{"FAIL", "剪辑失败: 请先生成分镜", std::nullopt}}));
}

TEST_F(NarrateDriverTest, ACancelForATaskNotHeldReportsItStopped) {
  // The driver has neither queued nor started this id. It still answers with a "FAIL" report, so
  // the service does not go on showing the task as active, but it shows nothing in the window.
  context.Emit("cancelTask", json{{"id", 999}});
  ASSERT_TRUE(reports.WaitForEnd(999));
  EXPECT_EQ(reports.Of(999), (std::vector<Report>{{"FAIL", "任务已停止", std::nullopt}}));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(FetchedIds().empty());
}

TEST_F(NarrateDriverTest, RefusedReportsAreShownOnceEachAndTheRunGoesOn) {
  testsupport::LogCapture logs;
  narratetest::ReportRecorder refusing(fake, 1);
  Serve(PlayableTask(401));
  Serve(EmptyTask(402));
  driver.ClipNarrate(Command(401));
  ASSERT_TRUE(refusing.WaitForEnd(401));
  narratetest::WaitUntilIdle(driver);

  // The driver's two progress reports were refused; assembly still ran to its end.
  EXPECT_EQ(refusing.Of(401).back().status, "SUCCESS");
  EXPECT_TRUE(fs::exists(dir() / "output/clip401.mp4"));
  // One notice for each of the driver's two "CLIP" reports. The assembly's own reports do not add
  // to the count.
  EXPECT_EQ(CountMessages(kReportRefused), 2u);

  // A failure whose report is refused: shown, logged, and one more notice.
  driver.ClipNarrate(Command(402));
  ASSERT_TRUE(refusing.WaitForEnd(402));
  narratetest::WaitUntilIdle(driver);
  // The count runs over the whole test: two from the first task and one for the refused "FAIL" of
  // this one.
  EXPECT_EQ(CountMessages(kReportRefused), 3u);
  EXPECT_EQ(CountMessages("剪辑失败: 请先生成分镜"), 1u);
  auto entries = logs.Entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "提交失败: 剪辑失败: 请先生成分镜"), entries.end());
}

TEST_F(NarrateDriverTest, BadCommandDataIsOnlyLogged) {
  struct Case {
    const char* name;
    // The handlers are called directly as member functions, so the data reaches them exactly as
    // written in the table, without passing through an event.
    void (task::Driver::*handler)(const json&);
    json data;
    const char* logged;  // nullptr: nothing
  };
  // Covers missing data, data of the wrong kind and a wrong type in a field. A fractional id such
  // as 1.5 is refused as well, not rounded to a whole number.
  const Case cases[] = {
      {"clipTask without data", &task::Driver::ClipNarrate, nullptr, "没有提供剪辑数据"},
      {"clipTask with a text", &task::Driver::ClipNarrate, "not json", "剪辑数据有误: json: cannot unmarshal string into Task"},
      {"clipTask with a text id", &task::Driver::ClipNarrate, {{"id", "7"}},
       "剪辑数据有误: json: cannot unmarshal string into field Task.id of type int64"},
      {"cancelTask without data", &task::Driver::StopNarrate, nullptr, nullptr},
      {"cancelTask with a list", &task::Driver::StopNarrate, json::array({1}),
       "剪辑数据有误: json: cannot unmarshal array into StopTask"},
      {"cancelTask with a real id", &task::Driver::StopNarrate, {{"id", 1.5}},
       "剪辑数据有误: json: cannot unmarshal number into field StopTask.id of type int64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so a line logged by an earlier case cannot satisfy this one.
    testsupport::LogCapture logs;
    (driver.*c.handler)(c.data);
    auto entries = logs.Entries();
    if (c.logged != nullptr) {
      EXPECT_NE(std::find(entries.begin(), entries.end(), c.logged), entries.end()) << ::testing::PrintToString(entries);
    }
    EXPECT_EQ(driver.GetNarrateTaskQueueCount(), 0);
  }
  // Checking that nothing was sent means something only after any work that slipped through has
  // had time to finish.
  narratetest::WaitUntilIdle(driver);
  EXPECT_TRUE(fake.Requests().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(NarrateDriverTest, AddNarrateTaskRefusesAnArgumentThatIsNotATask) {
  shell::Bridge bridge;
  app::BindAll(bridge, state);
  // The id is fine, but one field of the wrong type refuses the whole argument. Unlike the event
  // handlers, which only log, the bridge returns the error to its caller.
  auto added = bridge.Call("core.Core.AddNarrateTask", json::array({json{{"id", 1}, {"speek", "yes"}}}));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "json: cannot unmarshal string into field Task.speek of type bool");
  EXPECT_EQ(bridge.Call("core.Core.InitNarrateTaskQueue", json::array()), json(nullptr));
  EXPECT_EQ(driver.GetNarrateTaskQueueCount(), 0);
  EXPECT_TRUE(fake.Requests().empty());
}

TEST(NarrateDriverQueue, TheConfiguredConcurrencyIsUsedFromOneToFiveAndKept) {
  struct Case {
    int configured;
    int workers;
  };
  // Values outside one to five fall back to a single worker and are not moved to the nearest
  // limit: 6 gives 1, not 5.
  for (Case c : {Case{0, 1}, Case{6, 1}, Case{-1, 1}, Case{1, 1}, Case{3, 3}, Case{5, 5}}) {
    SCOPED_TRACE(c.configured);
    config::Config settings;
    settings.concurrency = c.configured;
    config::SetCurrent(settings);
    api::HttpApi httpApi;
    events::Events events;
    // Every case needs a new driver, because a driver keeps its first queue and would ignore the
    // next setting.
    task::Driver driver(httpApi, events);
    // Building a driver does not make the queue; the call below does.
    EXPECT_EQ(driver.Queue(), nullptr);
    driver.initNarrateTaskQueue();
    task::TaskQueue* first = driver.Queue();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->MaxWorkers(), c.workers);

    // A second call keeps the first queue, whatever the setting says now.
    settings.concurrency = c.workers == 4 ? 2 : 4;
    config::SetCurrent(settings);
    driver.initNarrateTaskQueue();
    EXPECT_EQ(driver.Queue(), first);
    EXPECT_EQ(first->MaxWorkers(), c.workers);
  }
}

}  // namespace
