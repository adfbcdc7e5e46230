#pragma once
// The task queue as the page sees it: the Core methods that add a task and
// count the waiting and running ones.

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace task {

// Creates the queue when needed and queues the task that `info` (a
// NarrateTaskInfo: "id" and "speek") describes. An argument that does not
// read as one is refused with the reader's error; otherwise true.
base::Result<bool> AddNarrateTask(const nlohmann::json& info);

// Tasks waiting for a worker; 0 while no queue exists.
int GetNarrateTaskQueueCount();

// Tasks being run; 0 while no queue exists.
int GetNarrateTaskRunningCount();

// Kept for the page; the queue is created on first use.
void InitNarrateTaskQueue();

}  // namespace task
