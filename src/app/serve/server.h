#pragma once
// The loopback HTTP server on 127.0.0.1: local files for the page, the
// narration outcome callback and the static folder ./public. Holding its
// port is also the check that no second copy of the application runs.
//
// Guards: a request whose Host is not this server's own address is refused
// (DNS rebinding); no CORS headers are sent; "/file" and the callback need
// this run's key in their `key` query parameter (403 and nothing read or
// relayed without it); the callback also refuses a browser Origin other than
// the application's own. Bodies, workers and relays are bounded.

#include <functional>
#include <memory>
#include <string>

#include "common/base/result.h"
#include "app/serve/callback.h"

namespace httplib {
class Server;
}

namespace serve {

struct Options {
  int port = 31321;  // 0 takes any free port (tests)
  std::string publicDir = "./public";
  // This run's key, which only the application's page and its cooperating
  // programs learn; an empty key refuses every "/file" and callback request.
  std::string key;
  // True for the origins of the application's own page.
  std::function<bool(const std::string& origin)> isAppOrigin;
  // Forwards an accepted narration outcome (to task::NarrateCallback).
  Relay relay;
};

class LocalServer {
 public:
  explicit LocalServer(Options options);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Takes the port; fails when another program holds it.
  base::Status Listen();
  // Serves until Stop(); fails when serving cannot go on.
  base::Status Serve();
  void Stop();
  bool IsRunning() const;
  // The port taken by Listen().
  int Port() const { return port_; }

 private:
  void AddRoutes();

  Options options_;
  int port_ = 0;
  RelayPool relays_;
  std::unique_ptr<httplib::Server> server_;
};

// The start-up task: takes the port or shows the toast "资源服务启动失败"
// and returns; otherwise serves for the life of the process, and ends the
// process with status 1 when serving fails.
void HttpServer(Options options);

}  // namespace serve
