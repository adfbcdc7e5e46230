/*
 * Queue calls for the page. The argument is decoded before a queue is created, so a refused one
 * leaves the queue state alone; the counts read whatever queue exists at that moment.
 */
#include "task/queue_methods.h"

#include "queue/task_queue.h"
#include "task/driver.h"

namespace task {

base::Result<bool> AddNarrateTask(const nlohmann::json& info) {
  auto decoded = queue::DecodeTask(info);
  if (!decoded) return base::Fail(decoded.error());
  initNarrateTaskQueue();
  // Queues the decoded record turned back into JSON, not the caller's own value.
  queue::CurrentTaskQueue()->AddTask(nlohmann::json(*decoded));
  return true;
}

int GetNarrateTaskQueueCount() {
  queue::TaskQueue* taskQueue = queue::CurrentTaskQueue();
  return taskQueue == nullptr ? 0 : static_cast<int>(taskQueue->WaitingCount());
}

int GetNarrateTaskRunningCount() {
  queue::TaskQueue* taskQueue = queue::CurrentTaskQueue();
  return taskQueue == nullptr ? 0 : taskQueue->GetRunningTaskCount();
}

void InitNarrateTaskQueue() {}

}  // namespace task
