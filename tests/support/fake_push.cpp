/*
 * Runs a WebSocket push server and an HTTP CONNECT proxy on loopback, each with one thread for its
 * I/O. The push server accepts connections in a loop and gives each its own coroutine, which
 * completes the handshakes and then reads until an error ends it. What it sees is recorded under a
 * mutex, and a condition variable wakes the test threads that wait for it. Pushes and drops are
 * posted to the I/O thread and go to the newest connection only, so sessions need no lock. The
 * proxy opens a tunnel to the requested port on loopback and copies bytes both ways.
 */
#include "support/fake_push.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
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

using Frame = FakePushChannel::Frame;

// Compared byte for byte, including the space after the colon. The same JSON spelled otherwise is
// recorded as received but not counted as a heartbeat.
constexpr const char* kHeartbeat = R"({"type": "ping"})";

// One accepted connection, plain or TLS; touched only on the fake's I/O thread.
class Session {
 public:
  virtual ~Session() = default;
  // Completes the TLS and WebSocket handshakes; returns the request target.
  virtual net::awaitable<std::string> Accept() = 0;
  virtual net::awaitable<std::string> Read() = 0;
  virtual net::awaitable<void> Write(const Frame& frame) = 0;
  virtual void Close() = 0;

  // The front frame is the one being written and stays here until its write ends, because the
  // write refers to its payload.
  std::deque<Frame> outgoing;
  // A WebSocket stream allows one write at a time, so Flush starts none while this is set.
  bool writing = false;
  bool open = true;
};

// Next is the layer under the WebSocket: a plain TCP socket or a TLS stream over one.
template <class Next>
class SessionOf : public Session {
 public:
  template <class... Args>
  explicit SessionOf(Args&&... args) : stream(std::forward<Args>(args)...) {}

  net::awaitable<std::string> Accept() override {
    // Decided at compile time because a plain socket has no async_handshake, and this line would
    // not compile for it.
    if constexpr (!std::is_same_v<Next, tcp::socket>) {
      co_await stream.next_layer().async_handshake(net::ssl::stream_base::server, use_awaitable);
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // The upgrade request is read here and then handed to async_accept, so that its target can be
    // returned.
    co_await http::async_read(stream.next_layer(), buffer, request, use_awaitable);
    co_await stream.async_accept(request, use_awaitable);
    co_return std::string(request.target());
  }
  net::awaitable<std::string> Read() override {
    beast::flat_buffer frame;
    co_await stream.async_read(frame, use_awaitable);
    co_return beast::buffers_to_string(frame.data());
  }
  net::awaitable<void> Write(const Frame& frame) override {
    // Applies to the message written next, so it must be set before each write.
    stream.text(!frame.binary);
    co_await stream.async_write(net::buffer(frame.payload), use_awaitable);
  }
  void Close() override {
    // Closes the TCP socket without a WebSocket closing handshake, so the client sees the
    // connection break. The session's own pending read fails as well, which ends Serve.
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream).close(ignored);
  }

  ws::stream<Next> stream;
};

}  // namespace

// Holds everything the I/O thread works on, apart from the public object. Records below the mutex
// are shared with the test threads; the rest of the connection state is not.
struct FakePushChannel::State {
  State(int port, std::optional<Tls> files)
      : acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port))),
        tls(net::ssl::context::tls_server),
        secure(files.has_value()) {
    if (files) {
      tls.use_certificate_chain_file(files->certFile);
      tls.use_private_key_file(files->keyFile, net::ssl::context::pem);
    }
  }
  // Declared before the acceptor, which is built from it and must be destroyed first.
  net::io_context io;
  tcp::acceptor acceptor;
  net::ssl::context tls;
  const bool secure;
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

  // The predicate runs with the mutex held, so it must read the records directly; calling Targets
  // or another locking getter from it would deadlock. At a timeout the result is the predicate's
  // last value.
  template <class P>
  bool WaitUntil(std::chrono::milliseconds timeout, P predicate) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, predicate);
  }

  net::awaitable<void> Accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
      std::shared_ptr<Session> session;
      if (secure) {
        session = std::make_shared<SessionOf<beast::ssl_stream<tcp::socket>>>(std::move(socket), tls);
      } else {
        session = std::make_shared<SessionOf<tcp::socket>>(std::move(socket));
      }
      // Handled separately so that a slow handshake does not hold up the next connection.
      net::co_spawn(io, Serve(session), net::detached);
    }
  }

  net::awaitable<void> Serve(std::shared_ptr<Session> session) {
    try {
      std::string target = co_await session->Accept();
      // Set only after the handshakes, so a push cannot reach a connection that is not ready for
      // frames.
      newest = session;
      // Target and count change in one step, so a test woken by either sees both.
      Record([&] {
        targets.push_back(target);
        ++open;
      });
      // Has no exit of its own: a closed or broken connection makes Read throw, and the catch
      // below leads on to the end.
      for (;;) {
        std::string text = co_await session->Read();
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

  // Starts writing the front frame unless a write is running, and calls itself after each one
  // until the queue is empty. Frames therefore leave in the order they were pushed.
  void Flush(std::shared_ptr<Session> session) {
    if (session->writing || session->outgoing.empty() || !session->open) return;
    session->writing = true;
    net::co_spawn(
        io,
        [this, session]() -> net::awaitable<void> {
          try {
            co_await session->Write(session->outgoing.front());
          } catch (const std::exception&) {
          }
          // Removed only after the write. Frames pushed meanwhile do not disturb it, because
          // push_back on a deque leaves references to its elements valid.
          session->outgoing.pop_front();
          session->writing = false;
          Flush(session);
        },
        net::detached);
  }
};

FakePushChannel::FakePushChannel(int port, std::optional<Tls> tls)
    : state_(std::make_unique<State>(port, std::move(tls))) {
  // Queued before the thread starts, since run returns at once when there is no work.
  net::co_spawn(state_->io, state_->Accept(), net::detached);
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

// The accept loop does not end by itself, so the context is stopped before the join. The join has
// to finish before state_ is freed, because the thread uses it through a raw pointer.
FakePushChannel::~FakePushChannel() {
  state_->io.stop();
  state_->thread.join();
}

std::string FakePushChannel::Url() const {
  return (state_->secure ? "wss://127.0.0.1:" : "ws://127.0.0.1:") +
         std::to_string(state_->acceptor.local_endpoint().port()) + "/ws";
}

void FakePushChannel::Push(const std::string& text) { Send(Frame{text, false}); }

void FakePushChannel::PushBinary(const std::string& bytes) { Send(Frame{bytes, true}); }

// Returns before anything is written. Without a connection so far the frame is dropped, so a test
// should wait for the connection first.
void FakePushChannel::Send(Frame frame) {
  net::post(state_->io, [state = state_.get(), frame = std::move(frame)] {
    if (!state->newest) return;
    state->newest->outgoing.push_back(frame);
    state->Flush(state->newest);
  });
}

// Runs after pushes posted earlier but does not wait for their writes, so queued frames may be
// lost.
void FakePushChannel::Drop() {
  net::post(state_->io, [state = state_.get()] {
    if (!state->newest) return;
    state->newest->Close();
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

// Counts every completed handshake so far, including connections that have since closed.
bool FakePushChannel::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->targets.size() >= count; });
}

bool FakePushChannel::WaitForHeartbeats(size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->heartbeats >= count; });
}

// Wants the exact number, so it can also wait for connections to go away, for instance with 0
// after Drop.
bool FakePushChannel::WaitForOpen(size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->open == count; });
}

struct FakeConnectProxy::State {
  net::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  mutable std::mutex mutex;  // guards requests
  std::vector<std::string> requests;

  net::awaitable<void> Accept() {
    for (;;) {
      tcp::socket client = co_await acceptor.async_accept(use_awaitable);
      net::co_spawn(io, Tunnel(std::make_shared<tcp::socket>(std::move(client))), net::detached);
    }
  }

  // Copies one direction until a read or write fails. Closing both sockets then makes the opposite
  // pump fail too, so the whole tunnel ends together.
  static net::awaitable<void> Pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    char buffer[16 * 1024];
    try {
      for (;;) {
        size_t n = co_await from->async_read_some(net::buffer(buffer), use_awaitable);
        co_await net::async_write(*to, net::buffer(buffer, n), use_awaitable);
      }
    } catch (const std::exception&) {
    }
    boost::system::error_code ignored;
    to->close(ignored);
    from->close(ignored);
  }

  net::awaitable<void> Tunnel(std::shared_ptr<tcp::socket> client) {
    try {
      std::string head;
      co_await net::async_read_until(*client, net::dynamic_buffer(head), "\r\n\r\n", use_awaitable);
      std::string line = head.substr(0, head.find("\r\n"));
      {
        // Recorded before the connection is tried, so requests whose tunnel fails are listed as
        // well.
        std::lock_guard lock(mutex);
        requests.push_back(line);
      }
      // In "CONNECT push.test:8443 HTTP/1.1" the last colon stands before the port and the last
      // space after it, which leaves "8443".
      size_t colon = line.rfind(':');
      size_t space = line.rfind(' ');
      auto port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1, space - colon - 1)));
      auto upstream = std::make_shared<tcp::socket>(io);
      // The requested host is ignored and only its port used, so a test can name any host and
      // still reach a server on loopback.
      co_await upstream->async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), use_awaitable);
      std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      co_await net::async_write(*client, net::buffer(ok), use_awaitable);
      // The two pumps share ownership of both sockets, which therefore outlive this coroutine.
      net::co_spawn(io, Pump(client, upstream), net::detached);
      net::co_spawn(io, Pump(upstream, client), net::detached);
    } catch (const std::exception&) {
    }
  }
};

FakeConnectProxy::FakeConnectProxy() : state_(std::make_unique<State>()) {
  net::co_spawn(state_->io, state_->Accept(), net::detached);
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakeConnectProxy::~FakeConnectProxy() {
  state_->io.stop();
  state_->thread.join();
}

// Plain http describes the talk with the proxy itself; the tunnel may still carry TLS.
std::string FakeConnectProxy::Url() const {
  return "http://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port());
}

std::vector<std::string> FakeConnectProxy::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace testsupport
