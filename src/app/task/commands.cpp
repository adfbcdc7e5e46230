// The service's commands: queue a task ("clipTask"), stop one ("cancelTask"),
// the once-only creation of the queue they share, and the queue's Core
// methods.

#include <spdlog/spdlog.h>

#include "app/config/current.h"
#include "app/task/driver.h"
#include "app/task/stop_task.h"
#include "common/contract/task_codes.h"

namespace task {

namespace {

constexpr int kMostWorkers = 5;

}  // namespace

void Driver::initNarrateTaskQueue() {
  std::lock_guard lock(mutex_);
  // The check runs under the lock, so of two first callers the second finds the queue made. A
  // concurrency changed later does not reach it.
  if (queue_) return;
  int workers = config::Current()->concurrency;
  // An out-of-range setting falls back to one worker, not to the nearest bound: 5 stays 5, while 0
  // and 6 both become 1.
  if (workers < 1 || workers > kMostWorkers) workers = 1;
  // The workers call back through this. queue_ is the last member, so it is destroyed first and
  // its workers are joined while services_ and mutex_ still exist.
  queue_ = std::make_unique<task::TaskQueue>(
      [this](std::stop_token stop, const task::Task& task) { processNarrateTask(stop, task); }, workers);
  spdlog::info("解说任务处理器初始化完成");
}

// The pointer stays usable after the lock is released, because queue_ is set once and kept until
// the driver is destroyed.
task::TaskQueue* Driver::Queue() {
  std::lock_guard lock(mutex_);
  return queue_.get();
}

void Driver::ClipNarrate(const nlohmann::json& data) {
  initNarrateTaskQueue();
  Queue()->AddTask(data);
}

void Driver::StopNarrate(const nlohmann::json& data) {
  if (data.is_null()) return;
  auto stop = DecodeStopTask(data);
  if (!stop) {
    spdlog::info("剪辑数据有误: {}", stop.error().message);
    return;
  }
  task::TaskQueue* taskQueue = Queue();
  if (taskQueue != nullptr && taskQueue->IsTaskInQueue(stop->ID)) {
    // The stopped run reports its own end.
    taskQueue->StopTask(stop->ID);
    return;
  }
  spdlog::info("任务[{}]不在队列中，反馈任务已停止", stop->ID);
  auto reported =
      services_.httpApi->UpdateNarrateTaskStatus(stop->ID, contract::kStatusFail, "任务已停止", std::nullopt);
  if (!reported) spdlog::error("反馈任务状态失败: {}", reported.error().message);
}

base::Result<bool> Driver::AddNarrateTask(const nlohmann::json& info) {
  auto decoded = task::DecodeTask(info);
  if (!decoded) return base::Fail(decoded.error());
  initNarrateTaskQueue();
  // Null info decodes to a zero Task, which encodes as an object with id 0 and speek false, so
  // AddTask's null check does not drop it.
  Queue()->AddTask(nlohmann::json(*decoded));
  return true;
}

int Driver::GetNarrateTaskQueueCount() {
  task::TaskQueue* taskQueue = Queue();
  return taskQueue == nullptr ? 0 : static_cast<int>(taskQueue->WaitingCount());
}

int Driver::GetNarrateTaskRunningCount() {
  task::TaskQueue* taskQueue = Queue();
  return taskQueue == nullptr ? 0 : taskQueue->GetRunningTaskCount();
}

}  // namespace task
