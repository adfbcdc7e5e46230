// The service's commands: queue a task ("clipTask"), stop one ("cancelTask"),
// and the once-only creation of the queue they share.

#include <mutex>

#include <spdlog/spdlog.h>

#include "config/current.h"
#include "queue/task_queue.h"
#include "task/driver.h"
#include "task/stop_task.h"
#include "types/status.h"

namespace task {

namespace {

constexpr int kMostWorkers = 5;

std::mutex servicesMutex;  // guards services, replaced as a whole by Attach
Services services;

std::once_flag queueCreated;

}  // namespace

void Attach(api::HttpApi& httpApi, events::Events& events) {
  std::lock_guard lock(servicesMutex);
  services = Services{&httpApi, &events};
}

Services Attached() {
  std::lock_guard lock(servicesMutex);
  return services;
}

void initNarrateTaskQueue() {
  std::call_once(queueCreated, [] {
    int workers = config::Current()->concurrency;
    if (workers < 1 || workers > kMostWorkers) workers = 1;
    queue::InitTaskQueue(processNarrateTask, workers);
    spdlog::info("解说任务处理器初始化完成");
  });
}

void ClipNarrate(const nlohmann::json& data) {
  initNarrateTaskQueue();
  queue::CurrentTaskQueue()->AddTask(data);
}

void StopNarrate(const nlohmann::json& data) {
  if (data.is_null()) return;
  auto stop = DecodeStopTask(data);
  if (!stop) {
    spdlog::info("剪辑数据有误: {}", stop.error().message);
    return;
  }
  queue::TaskQueue* taskQueue = queue::CurrentTaskQueue();
  if (taskQueue != nullptr && taskQueue->IsTaskInQueue(stop->ID)) {
    // The stopped run reports its own end.
    taskQueue->StopTask(stop->ID);
    return;
  }
  spdlog::info("任务[{}]不在队列中，反馈任务已停止", stop->ID);
  Services attached = Attached();
  if (attached.httpApi == nullptr) {
    spdlog::error("反馈任务状态失败: {}", "服务未就绪");
    return;
  }
  auto reported = attached.httpApi->UpdateNarrateTaskStatus(stop->ID, types::kStatusFail, "任务已停止", std::nullopt);
  if (!reported) spdlog::error("反馈任务状态失败: {}", reported.error().message);
}

}  // namespace task
