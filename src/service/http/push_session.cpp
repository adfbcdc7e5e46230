/*
 * Carries text frames over one WebSocket, with its state touched on the socket's executor. Run
 * starts the handshake; OnAccept then reports the channel open and starts DoRead and OnRead, which
 * repeat until a read fails. Send and Close post their work to that executor, where Enqueue and
 * DoWrite send the queued frames one after another.
 */
#include "service/http/push_session.h"

#include <spdlog/spdlog.h>

namespace localservice::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// The application sends only its heartbeat; a larger frame means nothing.
constexpr size_t kFrameLimit = 64 * 1024;

}  // namespace

PushSession::PushSession(net::ip::tcp::socket socket, size_t queueLimit, std::function<void(PushSession*)> opened,
                         std::function<void(PushSession*, bool)> ended)
    : ws_(std::move(socket)), queueLimit_(queueLimit), opened_(std::move(opened)), ended_(std::move(ended)) {}

// shared_from_this needs a shared_ptr owner, so the session must be held by one before this is
// called.
void PushSession::Run(Upgrade upgrade) {
  upgrade_ = std::move(upgrade);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kFrameLimit);
  ws_.text(true);
  ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
}

void PushSession::Send(std::string text) {
  net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
    self->Enqueue(std::move(text));
  });
}

void PushSession::Close() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    if (self->closed_) return;
    self->closed_ = true;
    // A close frame is a write: with one in flight, the connection ends at once.
    if (!self->outbox_.empty()) return self->Drop();
    self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
  });
}

void PushSession::OnAccept(beast::error_code ec) {
  if (ec) {
    ended_(this, false);
    return;
  }
  open_ = true;
  opened_(this);
  DoRead();
}

void PushSession::DoRead() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
}

// A failed read is the one place where an opened channel is reported ended, so Drop and Close rely
// on the pending or next read failing.
void PushSession::OnRead(beast::error_code ec) {
  if (ec) {
    closed_ = true;
    ended_(this, open_);
    return;
  }
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  // The application's heartbeat is {"type": "ping"}; anything else it
  // sends means nothing here.
  if (text.find("\"ping\"") != std::string::npos) Enqueue(R"({"type":"pong","data":null})");
  DoRead();
}

void PushSession::Enqueue(std::string text) {
  if (closed_) return;
  // The frame being written counts too: with a limit of 3, a fourth frame while three are queued
  // drops the connection.
  if (outbox_.size() >= queueLimit_) {
    spdlog::warn("推送连接长时间未读取消息，已断开");
    closed_ = true;
    return Drop();
  }
  outbox_.push_back(std::move(text));
  if (outbox_.size() == 1) DoWrite();
}

void PushSession::DoWrite() {
  ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      self->outbox_.clear();
      return;  // the read side notices the broken connection
    }
    // The frame stays at the front until now because async_write reads from its memory; Enqueue
    // starts a write only for the first frame in the queue, so two never overlap.
    self->outbox_.pop_front();
    if (!self->outbox_.empty()) self->DoWrite();
  });
}

void PushSession::Drop() {
  beast::error_code ec;
  beast::get_lowest_layer(ws_).close(ec);
}

}  // namespace localservice::http
