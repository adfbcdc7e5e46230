#pragma once
// Socket: the push channel. One WebSocket connection to the service for the
// signed-in user: a heartbeat every 20 s, every received message re-emitted
// as an event named by its type ("pong" dropped), and a new attempt 5 s
// after any failure.
//
// All connection state (the connection, its generation, the token, both
// timers) lives on the channel's own I/O thread and is changed only there,
// which serialises every change as one lock would: a reader or timer of an
// old connection sees a newer generation and leaves the state alone.
// The sign-in token is never logged: errors that could show the address
// are logged without it.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/handler/login.h"

namespace shell {
class Context;
}

namespace websocket {

class Socket : public handler::PushChannel {
 public:
  explicit Socket(std::string url, std::chrono::milliseconds heartbeat = std::chrono::seconds(20),
                  std::chrono::milliseconds retry = std::chrono::seconds(5));
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void Start(shell::Context* context);

  // Connects (or reconnects) with the token; returns once the attempt ended.
  void StartConnect(const std::string& token) override;
  // Closes the connection; unless `manual`, a reconnection is scheduled.
  void Disconnect(bool manual) override;
  bool IsConnected() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace websocket
