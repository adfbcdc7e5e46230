#include "common/httpguard/guard.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <nlohmann/json.hpp>

namespace httpguard {

BoundedPool::BoundedPool(size_t workers, size_t waiting) : waiting_(waiting) {
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

BoundedPool::~BoundedPool() { shutdown(); }

void BoundedPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  hasRoom_.wait(lock, [this] { return stopping_ || jobs_.size() < waiting_; });
  jobs_.push_back(std::move(job));
  hasJob_.notify_one();
}

void BoundedPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  hasJob_.notify_all();
  hasRoom_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void BoundedPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      hasJob_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Queued connections are still served on the way out, so each is closed.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      hasRoom_.notify_one();
    }
    job();
  }
}

void Harden(httplib::Server& server, const Limits& limits) {
  server.new_task_queue = [limits] { return new BoundedPool(limits.workers, limits.waiting); };
  server.set_keep_alive_timeout(limits.idleSeconds);
  server.set_read_timeout(limits.readSeconds, 0);
  server.set_write_timeout(limits.readSeconds, 0);
  server.set_payload_max_length(limits.maxBody);
  // No SO_REUSEPORT (the server library's default): holding the port alone
  // is the single-instance check.
#ifdef _WIN32
  // Windows' SO_REUSEADDR would let another program take over a port in use;
  // exclusive use is what keeps it ours.
  server.set_socket_options([](auto socket) {
    BOOL yes = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
#else
  // TCP_DEFER_ACCEPT keeps connections that send nothing in the system's
  // queue instead of on a worker.
  server.set_socket_options([idle = static_cast<int>(limits.readSeconds)](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(socket, IPPROTO_TCP, TCP_DEFER_ACCEPT, &idle, sizeof idle);
  });
#endif
}

void TooLarge(httplib::Response& response) {
  response.status = 413;
  response.set_header("Connection", "close");
  response.set_content(nlohmann::json({{"error", "请求内容过大"}}).dump(), "application/json; charset=utf-8");
}

bool RefuseBody(const httplib::Request& request, httplib::Response& response, size_t limit, bool bodyAllowed) {
  // A route that reads its body bounds it itself: the server library skips
  // a declared length over the limit, and ReadBody stops a chunked one.
  if (bodyAllowed) return false;
  bool chunked = request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  uint64_t length = 0;
  if (request.has_header("Content-Length")) {
    try {
      length = std::stoull(request.get_header_value("Content-Length"));
    } catch (const std::exception&) {
      length = UINT64_MAX;
    }
  }
  if (!chunked && length <= limit) return false;
  TooLarge(response);
  return true;
}

std::optional<std::string> ReadBody(const httplib::ContentReader& reader, size_t limit) {
  std::string body;
  bool over = false;
  bool whole = reader([&](const char* data, size_t length) {
    if (body.size() + length > limit) {
      over = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  // The reader also fails when the server library refused a declared length.
  if (over || !whole) return std::nullopt;
  return body;
}

}  // namespace httpguard
