#pragma once
// Limits for the application's loopback HTTP servers (the file and callback
// server, browser mode): a bounded worker pool, short waits for idle
// connections, and bounded request bodies, so that no local program or web
// page can exhaust the process's threads or memory.

#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace httpguard {

struct Limits {
  size_t workers = 16;   // connections served at once
  size_t waiting = 64;   // accepted connections queued for a worker; beyond that accepting pauses
  size_t maxBody = 1 << 20;  // bytes of one request body
  time_t idleSeconds = 2;    // wait for the next request on a kept-alive connection
  time_t readSeconds = 5;    // wait for the rest of a request once it has begun
};

// A fixed set of worker threads. When `waiting` connections are already
// queued, enqueue blocks the accepting thread, so further connections wait
// in the system's backlog instead of costing threads or memory.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(size_t workers, size_t waiting);
  ~BoundedPool() override;
  BoundedPool(const BoundedPool&) = delete;
  BoundedPool& operator=(const BoundedPool&) = delete;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;

 private:
  void Work();

  const size_t waiting_;
  std::mutex mutex_;  // guards jobs_ and stopping_
  std::condition_variable hasJob_;
  std::condition_variable hasRoom_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Applies the limits to a server before it listens: the worker pool, the
// timeouts, the body cap for bodies of known length, and a listening socket
// that hands over a connection only once its first bytes have arrived.
void Harden(httplib::Server& server, const Limits& limits);

// For a pre-routing handler: true, with a 413 answer in `response`, when the
// request carries a body it may not have. `bodyAllowed` says whether the
// route reads its body through ReadBody, which bounds it; any other request
// may carry at most `limit` bytes of declared length, and no chunked body.
bool RefuseBody(const httplib::Request& request, httplib::Response& response, size_t limit, bool bodyAllowed);

// Reads the body through a content reader, stopping as soon as it passes
// `limit` bytes (chunked and compressed bodies included); none when it does,
// or when the body could not be read whole.
std::optional<std::string> ReadBody(const httplib::ContentReader& reader, size_t limit);

// The answer for a body that ReadBody refused.
void TooLarge(httplib::Response& response);

}  // namespace httpguard
