#pragma once
// The narration task driver: the handlers of the service's "clipTask" and
// "cancelTask" commands, the once-only creation of the task queue, and the
// queue's processor, which fetches a task, checks the signed-in user, has
// the speech made when asked and hands the bundle to assembly. Progress and
// failures go to the service as status reports.

#include <cstdint>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "api/http_api.h"
#include "base/result.h"
#include "events/events.h"
#include "queue/task.h"

namespace task {

// The process-wide objects a run talks through: the service and the page.
struct Services {
  api::HttpApi* httpApi = nullptr;
  events::Events* events = nullptr;
};

// Hands the driver its services; start-up calls it before any event can
// arrive. A later call replaces them for the runs that start afterwards.
void Attach(api::HttpApi& httpApi, events::Events& events);

// The attached services; both pointers are null before Attach.
Services Attached();

// Creates the process-wide task queue once (later and concurrent calls do
// nothing), with the configured concurrency when it is 1 to 5, else 1.
void initNarrateTaskQueue();

// Listener of "clipTask": queues the task that `data` describes.
void ClipNarrate(const nlohmann::json& data);

// Listener of "cancelTask": stops the task that `data` names, or, when this
// application does not hold it, reports it to the service as stopped.
void StopNarrate(const nlohmann::json& data);

// The queue's processor: runs DoNarrate and reports its failure.
void processNarrateTask(std::stop_token stop, const queue::Task& task);

// The staged run of one task up to the hand-over to assembly, which
// reports its own outcome. A failure before that is the "FAIL" the caller
// reports, with the error's text as message.
base::Status DoNarrate(const Services& services, std::stop_token stop, int64_t id, bool speek);

}  // namespace task
