#pragma once
// POST /callback/narrate: a cooperating program on this machine reports the
// outcome of a narration clip; it is relayed to the service by a small pool
// of relay workers, so that the caller never waits for the service.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/result.h"

namespace httplib {
struct Response;
}  // namespace httplib

namespace serve {

struct NarrateRequst {
  int64_t id = 0;
  std::string status;
  std::optional<std::string> msg;   // may be null
  std::optional<std::string> path;  // may be null
};

// Reads the callback body; a body that is not such a JSON object fails with the decoder's words.
base::Result<NarrateRequst> DecodeNarrateRequst(const std::string& body);

using Relay = std::function<void(const NarrateRequst&)>;

// A fixed number of workers relaying accepted outcomes in arrival order.
// Offer refuses an outcome when `waiting` outcomes are already queued, so a
// flood of callbacks costs neither threads nor unbounded memory.
class RelayPool {
 public:
  RelayPool(Relay relay, size_t workers, size_t waiting);
  // Relays what is queued, then stops the workers.
  ~RelayPool();
  RelayPool(const RelayPool&) = delete;
  RelayPool& operator=(const RelayPool&) = delete;

  bool Offer(NarrateRequst outcome);

 private:
  void Work();

  Relay relay_;
  const size_t waiting_;
  std::mutex mutex_;  // guards queue_ and stopping_
  std::condition_variable hasWork_;
  std::deque<NarrateRequst> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Answers 200 with {"status":2,"msg":"ok"} and hands the outcome to the
// pool, or 200 with status 1 and the decoder's error, or status 1 with
// "回调请求过多，请稍后再试" when the pool is full.
void NarrateCallback(const std::string& body, httplib::Response& response, RelayPool& pool);

}  // namespace serve
