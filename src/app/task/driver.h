#pragma once
// The narration task driver: the handlers of the service's "clipTask" and
// "cancelTask" commands, the narration task queue it creates on first use,
// and the queue's processor, which fetches a task, checks the signed-in
// user, has the speech made when asked and hands the bundle to assembly.
// Progress and failures go to the service as status reports. The
// application state owns the one driver of the process.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "app/api/http_api.h"
#include "common/base/result.h"
#include "app/events/events.h"
#include "app/task/task.h"
#include "app/task/task_queue.h"

namespace task {

// The objects a run talks through: the service and the page.
struct Services {
  api::HttpApi* httpApi = nullptr;
  events::Events* events = nullptr;
};

class Driver {
 public:
  Driver(api::HttpApi& httpApi, events::Events& events) : services_{&httpApi, &events} {}

  // Destroying the driver lets the workers finish what waits and joins
  // them; the application never does (its driver lives until the process
  // ends), tests do once their runs are over.
  ~Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Listener of "clipTask": queues the task that `data` describes.
  void ClipNarrate(const nlohmann::json& data);

  // Listener of "cancelTask": stops the task that `data` names, or, when this
  // application does not hold it, reports it to the service as stopped.
  void StopNarrate(const nlohmann::json& data);

  // Creates the task queue once (later and concurrent calls do nothing),
  // with the configured concurrency when it is 1 to 5, else 1. This is the
  // driver's own initNarrateTaskQueue; the page's InitNarrateTaskQueue is a
  // no-op bound in app/bindings.cpp.
  void initNarrateTaskQueue();

  // The queue, or null before its first use.
  task::TaskQueue* Queue();

  // The Core methods of the queue. AddNarrateTask creates the queue when
  // needed and queues the task that `info` (a NarrateTaskInfo: "id" and
  // "speek") describes; an argument that does not read as one is refused
  // with the reader's error. The counts are 0 while no queue exists.
  base::Result<bool> AddNarrateTask(const nlohmann::json& info);
  int GetNarrateTaskQueueCount();
  int GetNarrateTaskRunningCount();

 private:
  // The queue's processor: runs DoNarrate and reports its failure.
  void processNarrateTask(std::stop_token stop, const task::Task& task);

  const Services services_;
  std::mutex mutex_;  // guards queue_, created once and then kept
  std::unique_ptr<task::TaskQueue> queue_;
};

// The staged run of one task up to the hand-over to assembly, which
// reports its own outcome. A failure before that is the "FAIL" the caller
// reports, with the error's text as message.
base::Status DoNarrate(const Services& services, std::stop_token stop, int64_t id, bool speek);

}  // namespace task
