#pragma once
// The narration task queue: requests wait in arrival order and run on a
// fixed number of workers, each with its own cancellation. The queue knows
// nothing about narration; it runs the processor it is given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/util/channel.h"
#include "app/task/task.h"

namespace task {

// What each task runs: its own stop token and the task.
using Processor = std::function<void(std::stop_token, const Task&)>;

class TaskQueue {
 public:
  static constexpr std::size_t kCapacity = 1000;

  // Starts `workers` workers, at least one.
  TaskQueue(Processor processor, int workers);

  // Closes the channel, lets the workers finish what waits and joins them.
  ~TaskQueue();

  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues the task whose JSON is `data`, the data of a "clipTask" message.
  // Null data (no value) and data that does not read as a Task are only
  // logged. A task whose id is already waiting or running is dropped and
  // logged. Waits while kCapacity tasks are waiting.
  void AddTask(const nlohmann::json& data);

  // Cancels the running task with this id. A task with this id that is still
  // waiting is marked instead: it starts with its token already stopped.
  void StopTask(int64_t id);

  int GetRunningTaskCount();
  bool IsTaskInQueue(int64_t id);

  // Tasks waiting for a worker; running tasks are not counted.
  std::size_t WaitingCount() const { return taskChan.Size(); }

  int MaxWorkers() const { return maxWorkers; }

 private:
  void start();
  void worker();
  void executeTask(const Task& task);
  void RunProcessor(std::stop_token token, const Task& task);

  // Guards running, pendingTasks, runningTasks and stopWhenStarted. Never
  // held while a processor runs or while putting into taskChan.
  std::mutex mutex;
  util::Channel<Task> taskChan{kCapacity};
  bool running = false;
  int maxWorkers = 1;
  Processor processor;
  std::vector<std::thread> workers;  // the live workers
  std::map<int64_t, bool> pendingTasks;                 // added, not yet started
  std::map<int64_t, std::stop_source> runningTasks;     // running, with their cancellation
  std::set<int64_t> stopWhenStarted;                    // waiting tasks asked to stop
};

}  // namespace task
