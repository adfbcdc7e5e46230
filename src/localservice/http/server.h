#pragma once
// The service's HTTP server and its push channel on one port, on
// Boost.Beast. Each HTTP connection is served by a thread of its own with
// blocking reads and writes (handlers may take a while: speech, script
// writing); a connection that sends no new request for the idle time-out is
// closed, so that idle keep-alive clients do not hold the threads. WebSocket
// connections at "/ws" run on one event thread, where every write is queued
// so that frames never interleave.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace localservice::http {

struct Request {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the text after "?", undecoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string peer;  // the client's address
  bool bodyTooLarge = false;  // the body passed the limit and was not read

  std::string Header(const std::string& lowerName) const;
  // The value of one query parameter, URL-decoded; empty when absent.
  std::string QueryValue(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  bool compressible = true;  // may be sent gzip-compressed when the client asks
};

// One open push connection, as the push hub sees it.
class PushConnection {
 public:
  virtual ~PushConnection() = default;
  // Queues one text frame; safe from any thread.
  virtual void Send(std::string text) = 0;
  // Closes the connection; safe from any thread.
  virtual void Close() = 0;
};

struct Hooks {
  // The largest body accepted for a request with this head.
  std::function<size_t(const Request& head)> bodyLimit;
  // Answers one request.
  std::function<Response(const Request& request)> handle;
  // The user an upgrade request to "/ws" signs in, or why it is refused.
  std::function<base::Result<int64_t>(const Request& head)> authorizePush;
  std::function<void(int64_t userId, std::shared_ptr<PushConnection> connection)> pushOpened;
  std::function<void(const PushConnection* connection)> pushClosed;
};

// How long a connection may wait between requests before it is closed.
inline constexpr std::chrono::milliseconds kIdleTimeout = std::chrono::seconds(60);

class Server {
 public:
  explicit Server(Hooks hooks, std::chrono::milliseconds idleTimeout = kIdleTimeout);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Takes the address and starts serving on threads of its own.
  base::Status Start(const std::string& host, int port);
  // Stops accepting, ends every open connection and waits for their threads.
  void Stop();
  int Port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// "text" compressed as a gzip stream.
std::string Gzip(std::string_view text);

}  // namespace localservice::http
