/*
 * Decodes a posted narration outcome, queues it and answers at once, while worker threads pass
 * queued outcomes to the relay function. An "ok" answer therefore means queued, not relayed. One
 * mutex guards the queue and the stop flag, and a condition variable wakes the workers.
 */
#include "app/serve/callback.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "common/util/json_fields.h"

namespace serve {

base::Result<NarrateRequst> DecodeNarrateRequst(const std::string& body) {
  try {
    nlohmann::json j = nlohmann::json::parse(body);
    util::RequireObject(j, "NarrateRequst");
    NarrateRequst request;
    util::ReadField(j, "NarrateRequst", "id", request.id);
    util::ReadField(j, "NarrateRequst", "status", request.status);
    util::ReadField(j, "NarrateRequst", "msg", request.msg);
    util::ReadField(j, "NarrateRequst", "path", request.path);
    return request;
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
}

RelayPool::RelayPool(Relay relay, size_t workers, size_t waiting) : relay_(std::move(relay)), waiting_(waiting) {
  // Threads start in the constructor's body, when every member they use is already initialised.
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

RelayPool::~RelayPool() {
  {
    // The flag changes under the lock so that a worker between its check and its sleep can't miss
    // the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  hasWork_.notify_all();
  for (auto& worker : workers_) worker.join();
}

bool RelayPool::Offer(NarrateRequst outcome) {
  {
    std::lock_guard lock(mutex_);
    // Counts only outcomes still in the queue, not those a worker has already taken.
    if (stopping_ || queue_.size() >= waiting_) return false;
    queue_.push_back(std::move(outcome));
  }
  hasWork_.notify_one();
  return true;
}

void RelayPool::Work() {
  for (;;) {
    NarrateRequst outcome;
    {
      std::unique_lock lock(mutex_);
      hasWork_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means the pool is stopping. While outcomes remain, the workers go on
      // even after the stop flag is set.
      if (queue_.empty()) return;
      // Outcomes are taken in arrival order, but with several workers a later one may finish
      // first.
      outcome = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is released by now, so a slow relay blocks neither Offer nor the other workers. An
    // exception leaving a thread would end the process.
    try {
      if (relay_) relay_(outcome);
    } catch (const std::exception& e) {
      spdlog::error("narration outcome relay failed: {}", e.what());
    }
  }
}

namespace {

// The status goes into the JSON body, 2 for accepted and 1 for refused; the HTTP status is not
// touched.
void Answer(httplib::Response& response, int status, const std::string& message) {
  response.set_content(nlohmann::json({{"status", status}, {"msg", message}}).dump(), "application/json; charset=utf-8");
}

}  // namespace

void NarrateCallback(const std::string& body, httplib::Response& response, RelayPool& pool) {
  auto decoded = DecodeNarrateRequst(body);
  if (!decoded) return Answer(response, 1, decoded.error().message);
  if (!pool.Offer(std::move(*decoded))) return Answer(response, 1, "回调请求过多，请稍后再试");
  Answer(response, 2, "ok");
}

}  // namespace serve
