/*
 * Runs task::TaskQueue with real worker threads and checks util::Channel on its own. Probe
 * supplies the processor that the workers call: it records a start, then blocks until Release or a
 * stop request, so tests can hold tasks in the running state while they look at counts and
 * membership. LineSink captures the log, which is the evidence for events that return nothing.
 * Tests wait on Probe for progress rather than sleeping, and they end the queue before they check
 * the final order and the last log lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "common/util/channel.h"
#include "app/task/task_queue.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Generous bound for every wait; a wait that runs into it fails the test.
constexpr auto kWait = 10s;

// Keeps every log line's text so tests can look for the queue's messages.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes the mutex of base_sink, the same one that is held while a line is stored, so it can be
  // called while workers are logging. It matches whole lines, not parts of them.
  bool Has(const std::string& line) {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 protected:
  // base_sink calls this with mutex_ already held, so it must not lock again. The payload is only
  // a view into the message and has to be copied.
  void sink_it_(const spdlog::details::log_msg& message) override {
    lines_.emplace_back(message.payload.data(), message.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// Stands in for the narration driver: records each start and holds the task
// until released or stopped.
class Probe {
 public:
  struct Start {
    int64_t id;
    bool speek;
    bool stoppedAtStart;
    // Written only when the processor's wait is over, so it means something only after the task
    // has ended.
    bool stoppedAtEnd = false;
  };

  // The returned function keeps a pointer to this Probe, so the Probe must outlive every queue
  // that uses it.
  task::Processor Processor() {
    return [this](std::stop_token token, const task::Task& task) {
      // An index is kept rather than a reference, because other workers may grow starts_ and move
      // its elements during the wait.
      size_t index = Enter(task, token.stop_requested());
      std::unique_lock lock(mutex_);
      // The overload that takes a stop token exists only on condition_variable_any. A stop request
      // ends the wait just as Release does, and a token that is already stopped does not wait at
      // all.
      changed_.wait_for(lock, token, kWait, [&] { return released_; });
      starts_[index].stoppedAtEnd = token.stop_requested();
    };
  }

  bool WaitStarted(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return starts_.size() >= count; });
  }

  // The flag is never cleared, so tasks that start after this call pass straight through the
  // processor.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // Returns a copy, so callers can go through the starts without holding the lock.
  std::vector<Start> Starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }

  std::vector<int64_t> Ids() {
    std::vector<int64_t> ids;
    for (const auto& start : Starts()) ids.push_back(start.id);
    return ids;
  }

 private:
  // Locks and unlocks mutex_ by itself, so the processor may take the lock only after this
  // returns; std::mutex cannot be locked twice by one thread.
  size_t Enter(const task::Task& task, bool stopped) {
    std::lock_guard lock(mutex_);
    starts_.push_back({task.ID, task.Speek, stopped});
    changed_.notify_all();
    return starts_.size() - 1;
  }

  std::mutex mutex_;  // guards starts_ and released_
  std::condition_variable_any changed_;
  std::vector<Start> starts_;
  bool released_ = false;
};

class TaskQueueTest : public ::testing::Test {
 protected:
  // The sink goes in before any queue is made, because the constructor already logs a line.
  void SetUp() override { spdlog::default_logger()->sinks().push_back(sink_); }

  // Release comes first, or ending the queue would wait for tasks that are still held. The sink
  // comes out last, when no worker is left that could log while the sink list changes.
  void TearDown() override {
    probe_.Release();
    queue_.reset();
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }

  task::TaskQueue& Make(int workers) {
    queue_ = std::make_unique<task::TaskQueue>(probe_.Processor(), workers);
    return *queue_;
  }

  // Ends the queue after the waiting tasks have run, so every log line of
  // theirs is written.
  void Finish() {
    probe_.Release();
    queue_.reset();
  }

  static json TaskJson(int64_t id, bool speek = false) { return json{{"id", id}, {"speek", speek}}; }

  std::shared_ptr<LineSink> sink_ = std::make_shared<LineSink>();
  Probe probe_;
  // Declared after probe_ and so destroyed before it, which keeps the processor's pointer valid
  // for as long as workers run.
  std::unique_ptr<task::TaskQueue> queue_;
};

TEST_F(TaskQueueTest, RunsAsManyTasksAtOnceAsItHasWorkers) {
  struct Case {
    int asked;
    int workers;
  };
  // Requests below one worker are raised to one. Each case adds one task more than can run: with 3
  // workers, 4 tasks give 3 running and 1 waiting.
  for (Case c : {Case{0, 1}, Case{-2, 1}, Case{1, 1}, Case{3, 3}}) {
    // Each case needs its own Probe, because a released one would no longer hold tasks. It is
    // declared outside the inner block so that it outlives the queue and can be read afterwards.
    Probe probe;
    {
      task::TaskQueue tasks(probe.Processor(), c.asked);
      EXPECT_EQ(tasks.MaxWorkers(), c.workers);
      EXPECT_TRUE(sink_->Has("解说任务队列初始化完成，并发数: " + std::to_string(c.workers)));

      for (int id = 1; id <= c.workers + 1; ++id) tasks.AddTask(TaskJson(id));
      EXPECT_TRUE(probe.WaitStarted(c.workers)) << c.asked;
      EXPECT_EQ(tasks.GetRunningTaskCount(), c.workers) << c.asked;
      EXPECT_EQ(tasks.WaitingCount(), 1u) << c.asked;
      probe.Release();
    }
    EXPECT_EQ(probe.Starts().size(), static_cast<size_t>(c.workers + 1)) << c.asked;
  }
}

TEST_F(TaskQueueTest, CountsAreZeroBeforeAnyTask) {
  auto& tasks = Make(2);
  EXPECT_EQ(tasks.WaitingCount(), 0u);
  EXPECT_EQ(tasks.GetRunningTaskCount(), 0);
  EXPECT_FALSE(tasks.IsTaskInQueue(1));
}

TEST_F(TaskQueueTest, OneWorkerRunsTasksInTheOrderAdded) {
  auto& tasks = Make(1);
  tasks.AddTask(TaskJson(11, true));
  tasks.AddTask(TaskJson(12));
  tasks.AddTask(TaskJson(13));
  EXPECT_TRUE(sink_->Has("任务[12]已添加到队列"));

  // Until the worker has taken task 11, the waiting count could still be 3.
  ASSERT_TRUE(probe_.WaitStarted(1));
  EXPECT_EQ(tasks.WaitingCount(), 2u);
  EXPECT_EQ(tasks.GetRunningTaskCount(), 1);
  for (int64_t id : {11, 12, 13}) EXPECT_TRUE(tasks.IsTaskInQueue(id)) << id;
  EXPECT_FALSE(tasks.IsTaskInQueue(14));

  Finish();
  EXPECT_EQ(probe_.Ids(), (std::vector<int64_t>{11, 12, 13}));
  EXPECT_TRUE(probe_.Starts()[0].speek);
  EXPECT_FALSE(probe_.Starts()[1].speek);
  EXPECT_TRUE(sink_->Has("开始执行任务[13]"));
  EXPECT_TRUE(sink_->Has("任务[13]执行完成"));
  // A worker writes this line as it leaves, so it can be looked for only after Finish.
  EXPECT_TRUE(sink_->Has("任务队列工作协程已退出"));
}

TEST_F(TaskQueueTest, ATaskAlreadyWaitingOrRunningIsNotQueuedTwice) {
  auto& tasks = Make(1);
  tasks.AddTask(TaskJson(21));
  // Makes sure that 21 is running and not waiting, so the two repeats below test one case each.
  ASSERT_TRUE(probe_.WaitStarted(1));
  tasks.AddTask(TaskJson(22));
  tasks.AddTask(TaskJson(21));  // running
  tasks.AddTask(TaskJson(22));  // waiting
  EXPECT_EQ(tasks.WaitingCount(), 1u);
  EXPECT_TRUE(sink_->Has("任务[21]已在队列中，忽略重复的任务"));
  EXPECT_TRUE(sink_->Has("任务[22]已在队列中，忽略重复的任务"));

  Finish();
  EXPECT_EQ(probe_.Ids(), (std::vector<int64_t>{21, 22}));
}

TEST_F(TaskQueueTest, BadDataIsLoggedAndNothingIsQueued) {
  struct Case {
    json data;
    std::string log;
  };
  // Types are checked strictly: 7.5 is not cut to 7, and 1 is not taken as true. The expected log
  // is the whole line.
  const Case cases[] = {
      {json(nullptr), "没有提供剪辑数据"},
      {json("7"), "剪辑数据有误: json: cannot unmarshal string into Task"},
      {json::array({7}), "剪辑数据有误: json: cannot unmarshal array into Task"},
      {json{{"id", "7"}}, "剪辑数据有误: json: cannot unmarshal string into field Task.id of type int64"},
      {json{{"id", 7.5}}, "剪辑数据有误: json: cannot unmarshal number into field Task.id of type int64"},
      {json{{"id", 7}, {"speek", 1}}, "剪辑数据有误: json: cannot unmarshal number into field Task.speek of type bool"},
  };
  auto& tasks = Make(1);
  for (const auto& c : cases) {
    tasks.AddTask(c.data);
    EXPECT_TRUE(sink_->Has(c.log)) << c.data.dump();
    EXPECT_EQ(tasks.WaitingCount(), 0u) << c.data.dump();
    // Every case with an id uses some form of 7, and the last has a valid one, so this also shows
    // that a half-decoded task is not kept.
    EXPECT_FALSE(tasks.IsTaskInQueue(7)) << c.data.dump();
  }
  // Unknown keys are ignored; only this task ever reaches the processor.
  tasks.AddTask(json{{"id", 8}, {"speek", true}, {"extra", "x"}});
  Finish();
  // An idle worker could empty the queue before the count above is read, so this list is the
  // firmer proof that none of the bad data was run.
  ASSERT_EQ(probe_.Ids(), (std::vector<int64_t>{8}));
  EXPECT_TRUE(probe_.Starts()[0].speek);
}

TEST_F(TaskQueueTest, StoppingARunningTaskCancelsItsTokenOnly) {
  auto& tasks = Make(2);
  tasks.AddTask(TaskJson(1));
  tasks.AddTask(TaskJson(2));
  ASSERT_TRUE(probe_.WaitStarted(2));

  tasks.StopTask(1);
  EXPECT_TRUE(sink_->Has("停止任务[1]"));
  // Task 1 returns on its stop and leaves the running tasks; task 2 runs on.
  tasks.AddTask(TaskJson(3));
  // Both workers were busy, so a third start proves that task 1 has returned and freed its worker.
  ASSERT_TRUE(probe_.WaitStarted(3));
  EXPECT_EQ(probe_.Ids()[2], 3);
  EXPECT_FALSE(tasks.IsTaskInQueue(1));
  EXPECT_TRUE(tasks.IsTaskInQueue(2));
  EXPECT_EQ(tasks.GetRunningTaskCount(), 2);

  Finish();
  // The two workers may have started tasks 1 and 2 in either order.
  for (const auto& start : probe_.Starts()) EXPECT_EQ(start.stoppedAtEnd, start.id == 1) << start.id;
}

TEST_F(TaskQueueTest, AWaitingTaskThatIsStoppedStartsAlreadyStopped) {
  auto& tasks = Make(1);
  tasks.AddTask(TaskJson(1));
  tasks.AddTask(TaskJson(2));
  tasks.AddTask(TaskJson(3));
  ASSERT_TRUE(probe_.WaitStarted(1));

  // Task 1 holds the only worker, so task 2 is certain to be still waiting. Stopping it leaves it
  // in its place in the queue, and it still reaches the processor, with a stopped token.
  tasks.StopTask(2);
  tasks.StopTask(99);  // neither waiting nor running: ignored
  EXPECT_TRUE(sink_->Has("停止任务[2]"));
  EXPECT_FALSE(sink_->Has("停止任务[99]"));
  EXPECT_TRUE(tasks.IsTaskInQueue(2));

  Finish();
  auto starts = probe_.Starts();
  ASSERT_EQ(starts.size(), 3u);
  // With one worker the starts are in the order added, so index 1 is task 2.
  EXPECT_FALSE(starts[0].stoppedAtStart);
  EXPECT_TRUE(starts[1].stoppedAtStart);
  EXPECT_FALSE(starts[2].stoppedAtStart);
}

TEST_F(TaskQueueTest, AWorkerSurvivesWhateverItsTaskThrows) {
  queue_ = std::make_unique<task::TaskQueue>(
      [this](std::stop_token token, const task::Task& task) {
        if (task.ID == 1) throw std::runtime_error("boom");
        // An int has no what(), so the queue has to catch it separately and log a fixed text.
        if (task.ID == 2) throw 42;
        probe_.Processor()(token, task);
      },
      1);
  for (int64_t id : {1, 2, 3}) queue_->AddTask(TaskJson(id));
  // Tasks 1 and 2 throw before they reach the Probe, so the first recorded start is task 3, and by
  // then the single worker is done with both.
  ASSERT_TRUE(probe_.WaitStarted(1));
  EXPECT_EQ(probe_.Ids(), (std::vector<int64_t>{3}));
  EXPECT_FALSE(queue_->IsTaskInQueue(1));
  EXPECT_FALSE(queue_->IsTaskInQueue(2));

  Finish();
  EXPECT_TRUE(sink_->Has("任务[1]执行过程中发生 panic: boom"));
  EXPECT_TRUE(sink_->Has("任务[2]执行过程中发生 panic: 未知异常"));
  // The completion line is written even for a task that threw.
  EXPECT_TRUE(sink_->Has("任务[1]执行完成"));
  EXPECT_TRUE(sink_->Has("任务[3]执行完成"));
}

TEST(TaskJson, UsesTheKeysIdAndSpeek) {
  EXPECT_EQ(json(task::Task{5, true}), json::parse(R"({"id":5,"speek":true})"));
  // A missing id is no error and decodes as 0.
  auto task = task::DecodeTask(json::parse(R"({"speek":true})"));
  ASSERT_TRUE(task);
  EXPECT_EQ(*task, (task::Task{0, true}));
}

TEST(Channel, PutWaitsForRoomAndTakersDrainAfterClose) {
  util::Channel<int> channel(2);
  EXPECT_TRUE(channel.Put(1));
  EXPECT_TRUE(channel.Put(2));
  // With room for two, this Put can finish only after a Take. The result is the same whichever
  // thread gets there first.
  std::thread producer([&] { channel.Put(3); });  // waits until there is room
  EXPECT_EQ(channel.Take(), 1);
  // The join guarantees that 3 is in the channel before its size is read.
  producer.join();
  EXPECT_EQ(channel.Size(), 2u);

  channel.Close();
  // The channel is full as well as closed, so Put must return false here rather than wait for
  // room.
  EXPECT_FALSE(channel.Put(4));
  EXPECT_EQ(channel.Take(), 2);
  EXPECT_EQ(channel.Take(), 3);
  EXPECT_EQ(channel.Take(), std::nullopt);
}

TEST(Channel, CloseWakesAWaitingTaker) {
  util::Channel<int> channel(1);
  // Starts as 0, so an empty value at the end can only have come from Take.
  std::optional<int> taken = 0;
  std::thread taker([&] { taken = channel.Take(); });
  // May run before or after the taker begins to wait; both orders must give an empty result.
  channel.Close();
  taker.join();
  EXPECT_EQ(taken, std::nullopt);
}

}  // namespace
