#include "support/fake_push.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace testsupport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using net::use_awaitable;

namespace {

constexpr const char* kHeartbeat = R"({"type": "ping"})";

// One accepted connection; touched only on the fake's I/O thread.
struct Session {
  explicit Session(tcp::socket socket) : stream(std::move(socket)) {}
  ws::stream<tcp::socket> stream;
  std::deque<std::string> outgoing;
  bool writing = false;
  bool open = true;
};

}  // namespace

struct FakePushChannel::State {
  net::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  std::shared_ptr<Session> newest;  // I/O thread only

  mutable std::mutex mutex;  // guards the records below
  mutable std::condition_variable changed;
  std::vector<std::string> targets;
  std::vector<std::string> received;
  size_t heartbeats = 0;
  size_t open = 0;

  template <class F>
  void Record(F change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  template <class P>
  bool WaitUntil(std::chrono::milliseconds timeout, P predicate) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, predicate);
  }

  net::awaitable<void> Accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
      net::co_spawn(io, Serve(std::make_shared<Session>(std::move(socket))), net::detached);
    }
  }

  net::awaitable<void> Serve(std::shared_ptr<Session> session) {
    try {
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(session->stream.next_layer(), buffer, request, use_awaitable);
      co_await session->stream.async_accept(request, use_awaitable);
      newest = session;
      std::string target(request.target());
      Record([&] {
        targets.push_back(target);
        ++open;
      });
      for (;;) {
        beast::flat_buffer frame;
        co_await session->stream.async_read(frame, use_awaitable);
        std::string text = beast::buffers_to_string(frame.data());
        Record([&] {
          received.push_back(text);
          if (text == kHeartbeat) ++heartbeats;
        });
      }
    } catch (const std::exception&) {
    }
    if (session->open) {
      session->open = false;
      Record([&] { --open; });
    }
  }

  void Flush(std::shared_ptr<Session> session) {
    if (session->writing || session->outgoing.empty() || !session->open) return;
    session->writing = true;
    net::co_spawn(
        io,
        [this, session]() -> net::awaitable<void> {
          try {
            session->stream.text(true);
            co_await session->stream.async_write(net::buffer(session->outgoing.front()), use_awaitable);
          } catch (const std::exception&) {
          }
          session->outgoing.pop_front();
          session->writing = false;
          Flush(session);
        },
        net::detached);
  }
};

FakePushChannel::FakePushChannel() : state_(std::make_unique<State>()) {
  net::co_spawn(state_->io, state_->Accept(), net::detached);
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakePushChannel::~FakePushChannel() {
  state_->io.stop();
  state_->thread.join();
}

std::string FakePushChannel::Url() const {
  return "ws://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port()) + "/ws";
}

void FakePushChannel::Push(const std::string& text) {
  net::post(state_->io, [state = state_.get(), text] {
    if (!state->newest) return;
    state->newest->outgoing.push_back(text);
    state->Flush(state->newest);
  });
}

void FakePushChannel::Drop() {
  net::post(state_->io, [state = state_.get()] {
    if (!state->newest) return;
    boost::system::error_code ignored;
    state->newest->stream.next_layer().close(ignored);
  });
}

std::vector<std::string> FakePushChannel::Targets() const {
  std::lock_guard lock(state_->mutex);
  return state_->targets;
}

size_t FakePushChannel::Heartbeats() const {
  std::lock_guard lock(state_->mutex);
  return state_->heartbeats;
}

std::vector<std::string> FakePushChannel::Received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

size_t FakePushChannel::OpenConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

bool FakePushChannel::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->targets.size() >= count; });
}

bool FakePushChannel::WaitForHeartbeats(size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->heartbeats >= count; });
}

bool FakePushChannel::WaitForOpen(size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->open == count; });
}

}  // namespace testsupport
