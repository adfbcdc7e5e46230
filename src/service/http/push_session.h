#pragma once
// One push channel on the server's event thread: the WebSocket handshake,
// the heartbeat answer, and a queue of frames written one at a time. A
// client that lets the queue grow past its bound (it does not read) is
// dropped, so that it cannot grow the service's memory.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "service/http/server.h"

namespace localservice::http {

class PushSession : public PushConnection, public std::enable_shared_from_this<PushSession> {
 public:
  using Upgrade = boost::beast::http::request<boost::beast::http::buffer_body>;

  // `opened` runs once the handshake is done; `ended` once the channel is
  // over, whichever way (never both skipped: a failed handshake ends too).
  PushSession(boost::asio::ip::tcp::socket socket, size_t queueLimit, std::function<void(PushSession*)> opened,
              std::function<void(PushSession*, bool wasOpen)> ended);

  void Run(Upgrade upgrade);
  void Send(std::string text) override;
  void Close() override;

 private:
  void OnAccept(boost::beast::error_code ec);
  void DoRead();
  void OnRead(boost::beast::error_code ec);
  void Enqueue(std::string text);
  void DoWrite();
  // Ends the connection at once, whatever is in flight.
  void Drop();

  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  size_t queueLimit_;
  std::function<void(PushSession*)> opened_;
  std::function<void(PushSession*, bool)> ended_;
  Upgrade upgrade_;
  boost::beast::flat_buffer buffer_;
  // Touched only on the event thread.
  std::deque<std::string> outbox_;  // front: the frame being written
  bool open_ = false;
  bool closed_ = false;
};

}  // namespace localservice::http
