#pragma once
// The service's HTTP server and its push channel on one port, on
// Boost.Beast. Request heads are read on one event thread, each within a
// time limit, so that clients that are slow to ask hold no worker; a request
// whose head has arrived is served by a thread of its own with blocking
// reads and writes (handlers may take a while: speech, script writing), its
// body and answer each bound by a time limit too. A connection that sends no
// new request for the idle time-out is closed. WebSocket connections at
// "/ws" run on the event thread, where every write is queued so that frames
// never interleave; a client that lets its queue grow too long is dropped.
// Every open connection, push channels included, counts toward one cap;
// when it is reached, the connection that has waited longest for its head
// gives way to the new one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/result.h"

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

// A request body taken piece by piece as it arrives, for bodies too large
// to hold in memory (uploads).
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Takes the next piece; an error stops the reading and goes to Finish.
  virtual base::Status Take(std::string_view piece) = 0;
  // The answer, once the whole body was taken (`outcome` succeeded) or the
  // reading stopped with `outcome`'s error.
  virtual Response Finish(const base::Status& outcome) = 0;
};

// Who a push channel signs in: the user, and the sign-in it was opened with
// (an opaque key), so that the channel ends with that sign-in.
struct PushIdentity {
  int64_t userId = 0;
  std::string session;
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
  // A stream for the body of a request with this head, or null to have the
  // body read whole (up to bodyLimit) and passed to `handle`.
  std::function<std::unique_ptr<BodyStream>(const Request& head)> openStream;
  // Answers one request.
  std::function<Response(const Request& request)> handle;
  // Who an upgrade request to "/ws" signs in, or why it is refused.
  std::function<base::Result<PushIdentity>(const Request& head)> authorizePush;
  std::function<void(const PushIdentity& who, std::shared_ptr<PushConnection> connection)> pushOpened;
  std::function<void(const PushConnection* connection)> pushClosed;
};

struct Limits {
  // How long a connection may wait between requests before it is closed.
  std::chrono::milliseconds idle = std::chrono::seconds(60);
  // How long a request head may take to arrive, from its first byte.
  std::chrono::milliseconds head = std::chrono::seconds(10);
  // How long a body or an answer may stand still before the connection is
  // dropped; besides, a body must arrive at kMinBodyRate on average.
  std::chrono::milliseconds stall = std::chrono::seconds(30);
  // Open connections of every kind, and push channels of one user.
  size_t connections = 512;
  size_t pushPerUser = 8;
  // Frames waiting to be sent on one push channel before it is dropped.
  size_t pushQueue = 1024;
};

// The slowest average rate, in bytes per second, at which a body may arrive.
inline constexpr uint64_t kMinBodyRate = 64 * 1024;

class Server {
 public:
  explicit Server(Hooks hooks, Limits limits = {});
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
