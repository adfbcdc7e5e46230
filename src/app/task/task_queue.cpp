/*
 * Carries each task from AddTask through the channel to a worker thread, which runs the processor
 * on it. An id sits in pendingTasks until executeTask moves it to runningTasks in one locked step,
 * so duplicate checks and stop requests find it in one map or the other. After the run the id is
 * erased and may be queued again.
 */
#include "app/task/task_queue.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

namespace task {

TaskQueue::TaskQueue(Processor processor, int workers) : processor(std::move(processor)) {
  maxWorkers = workers < 1 ? 1 : workers;
  start();
  spdlog::info("解说任务队列初始化完成，并发数: {}", maxWorkers);
}

TaskQueue::~TaskQueue() {
  // Closing comes first: it lets a worker's Take come back empty once the waiting tasks are done,
  // which ends its loop and lets join return.
  taskChan.Close();
  for (auto& thread : workers) thread.join();
}

void TaskQueue::start() {
  {
    std::lock_guard lock(mutex);
    if (running) return;
    running = true;
  }
  for (int i = 0; i < maxWorkers; ++i) workers.emplace_back([this] { worker(); });
}

void TaskQueue::worker() {
  while (auto task = taskChan.Take()) executeTask(*task);
  spdlog::info("任务队列工作协程已退出");
}

void TaskQueue::AddTask(const nlohmann::json& data) {
  if (data.is_null()) {
    spdlog::info("没有提供剪辑数据");
    return;
  }
  auto task = DecodeTask(data);
  if (!task) {
    spdlog::info("剪辑数据有误: {}", task.error().message);
    return;
  }
  {
    // Two runs of one task would share, and delete, each other's working files.
    std::lock_guard lock(mutex);
    if (pendingTasks.contains(task->ID) || runningTasks.contains(task->ID)) {
      spdlog::info("任务[{}]已在队列中，忽略重复的任务", task->ID);
      return;
    }
    // Marked before Put, because a worker may take the task at once; marked afterwards, the id
    // could be added after executeTask's erase and stay pending.
    pendingTasks[task->ID] = true;
  }
  // Put runs without the lock: on a full channel it waits for a worker, and the workers need the
  // mutex in executeTask.
  taskChan.Put(*task);
  spdlog::info("任务[{}]已添加到队列", task->ID);
}

void TaskQueue::executeTask(const Task& task) {
  std::stop_source stop;
  {
    std::lock_guard lock(mutex);
    pendingTasks.erase(task.ID);
    // The copy in the map shares its stop state with the local source, so StopTask's request
    // reaches the token given to the processor.
    runningTasks[task.ID] = stop;
    // A stop asked for while the task waited ends it as soon as it starts.
    if (stopWhenStarted.erase(task.ID) > 0) stop.request_stop();
  }
  spdlog::info("开始执行任务[{}]", task.ID);
  RunProcessor(stop.get_token(), task);
  {
    std::lock_guard lock(mutex);
    runningTasks.erase(task.ID);
  }
  spdlog::info("任务[{}]执行完成", task.ID);
}

// Whatever the processor throws ends the task, never the worker.
void TaskQueue::RunProcessor(std::stop_token token, const Task& task) {
  // An exception leaving a thread's function would end the whole process through std::terminate.
  try {
    processor(std::move(token), task);
  } catch (const std::exception& failure) {
    spdlog::error("任务[{}]执行过程中发生 panic: {}", task.ID, failure.what());
  } catch (...) {
    spdlog::error("任务[{}]执行过程中发生 panic: {}", task.ID, "未知异常");
  }
}

void TaskQueue::StopTask(int64_t id) {
  std::lock_guard lock(mutex);
  if (auto found = runningTasks.find(id); found != runningTasks.end()) {
    spdlog::info("停止任务[{}]", id);
    // This only sets the token; the processor has to check it to end early.
    found->second.request_stop();
    return;
  }
  if (auto found = pendingTasks.find(id); found != pendingTasks.end() && found->second) {
    spdlog::info("停止任务[{}]", id);
    stopWhenStarted.insert(id);
  }
}

int TaskQueue::GetRunningTaskCount() {
  std::lock_guard lock(mutex);
  return static_cast<int>(runningTasks.size());
}

bool TaskQueue::IsTaskInQueue(int64_t id) {
  std::lock_guard lock(mutex);
  if (runningTasks.contains(id)) return true;
  auto found = pendingTasks.find(id);
  return found != pendingTasks.end() && found->second;
}

}  // namespace task
