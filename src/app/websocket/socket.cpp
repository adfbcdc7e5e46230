// The push channel on Boost.Beast. Every step runs as a coroutine on the
// channel's one I/O thread; public calls post to it and wait.

#include "app/websocket/socket.h"

#include <openssl/ssl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <future>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/shell/context.h"
#include "app/websocket/address.h"
#include "app/websocket/system_roots.h"

namespace websocket {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using net::use_awaitable;

namespace {

// Also one deadline for most of a dial: OpenTcp arms it just before the TCP connect and nothing
// renews it until Upgrade clears it, so connect, proxy tunnel, TLS and upgrade share the 45 s. The
// name lookup runs earlier and is not counted.
constexpr auto kHandshakeLimit = std::chrono::seconds(45);
// The heartbeat frame, exactly these 16 characters.
constexpr const char* kHeartbeat = R"({"type": "ping"})";

// One open connection, plain or over TLS.
class Link {
 public:
  virtual ~Link() = default;
  virtual net::awaitable<std::string> Read() = 0;
  virtual net::awaitable<void> Write(std::string text) = 0;
  // Closes the transport at once; a pending read ends with an error.
  virtual void Close(boost::system::error_code& error) = 0;
};

// Puts the plain and the TLS stream behind one interface, so the rest of the channel never asks
// which it holds. The arguments go straight to the stream: a TCP stream alone, or a TCP stream and
// a TLS context.
template <class Stream>
class LinkOf : public Link {
 public:
  template <class... Args>
  explicit LinkOf(Args&&... args) : stream(std::forward<Args>(args)...) {}

  net::awaitable<std::string> Read() override {
    beast::flat_buffer buffer;
    // Completes with one whole message, however many frames it came in, so the buffer can be new
    // for each call.
    co_await stream.async_read(buffer, use_awaitable);
    co_return beast::buffers_to_string(buffer.data());
  }
  // The text is taken by value because net::buffer only points at it: the coroutine's own copy
  // must last until the write ends. Beast allows one write at a time, which holds because the
  // heartbeat is the only writer and starts its next write after the last one ended.
  net::awaitable<void> Write(std::string text) override {
    stream.text(true);
    co_await stream.async_write(net::buffer(text), use_awaitable);
  }
  void Close(boost::system::error_code& error) override { beast::get_lowest_layer(stream).socket().close(error); }

  ws::stream<Stream> stream;
};

// Opens a TCP connection to the target, through the proxy's tunnel when one is set.
net::awaitable<beast::tcp_stream> OpenTcp(const Address& address) {
  auto executor = co_await net::this_coro::executor;
  auto proxy = ProxyFor(address);
  tcp::resolver resolver(executor);
  // With a proxy only the proxy's name is looked up here; the target's name travels inside the
  // CONNECT request.
  auto endpoints = co_await resolver.async_resolve(proxy ? proxy->host : address.host,
                                                   proxy ? proxy->port : address.port, use_awaitable);
  beast::tcp_stream stream(executor);
  stream.expires_after(kHandshakeLimit);
  co_await stream.async_connect(endpoints, use_awaitable);
  if (proxy) {
    std::string authority = address.host + ":" + address.port;
    http::request<http::empty_body> connect{http::verb::connect, authority, 11};
    connect.set(http::field::host, authority);
    if (!proxy->authorization.empty()) connect.set(http::field::proxy_authorization, proxy->authorization);
    co_await http::async_write(stream, connect, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> reply;
    reply.skip(true);  // a CONNECT reply has no body
    co_await http::async_read(stream, buffer, reply, use_awaitable);
    // Anything but 200 ends the dial: a 407, for example, is logged by Connect as "proxy refused
    // the tunnel: 407" and retried like any other failure.
    if (reply.get().result() != http::status::ok) {
      throw std::runtime_error("proxy refused the tunnel: " + std::to_string(reply.get().result_int()));
    }
  }
  co_return stream;
}

template <class Stream>
net::awaitable<void> Upgrade(ws::stream<Stream>& stream, const Address& address, const std::string& target) {
  // No idle limit and no pings from Beast: a quiet connection is kept, and the JSON heartbeat is
  // the channel's own periodic traffic.
  ws::stream_base::timeout limits{kHandshakeLimit, ws::stream_base::none(), false};
  stream.set_option(limits);
  std::string host = address.host + ":" + address.port;
  co_await stream.async_handshake(host, target, use_awaitable);
  // From here on reads wait without a time limit.
  beast::get_lowest_layer(stream).expires_never();
}

// Builds the layers from the inside out: TCP (or tunnel), TLS if wanted, then the WebSocket
// upgrade. Each step throws on failure, and the half-built link then closes its socket as it is
// destroyed.
net::awaitable<std::shared_ptr<Link>> Dial(const Address& address, const std::string& target,
                                           net::ssl::context& tls) {
  beast::tcp_stream tcpStream = co_await OpenTcp(address);
  if (!address.secure) {
    auto link = std::make_shared<LinkOf<beast::tcp_stream>>(std::move(tcpStream));
    co_await Upgrade(link->stream, address, target);
    co_return link;
  }
  auto link = std::make_shared<LinkOf<beast::ssl_stream<beast::tcp_stream>>>(std::move(tcpStream), tls);
  auto& tlsStream = link->stream.next_layer();
  // Must come before the TLS handshake, whose first message carries this name.
  if (!SSL_set_tlsext_host_name(tlsStream.native_handle(), address.host.c_str())) {
    throw std::runtime_error("cannot set the TLS server name");
  }
  // verify_peer, set on the shared context, checks only the certificate chain; this adds the check
  // that the certificate was issued for this host.
  tlsStream.set_verify_callback(net::ssl::host_name_verification(address.host));
  co_await tlsStream.async_handshake(net::ssl::stream_base::client, use_awaitable);
  co_await Upgrade(link->stream, address, target);
  co_return link;
}

// system_error must be caught before its base std::exception, or its what() text would be returned
// instead of the bare code message.
std::string Describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return e.code().message();  // never the address
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// One pushed message: `data` stays undecoded for the listeners.
struct PushMessage {
  // Stays "" when the message has no type; such a message is still emitted, under the empty name.
  std::string type;
  nlohmann::json data = nullptr;
};

// Decodes one pushed message; a message whose type is not text cannot be decoded.
base::Result<PushMessage> DecodeMessage(const std::string& text) {
  try {
    nlohmann::json message = nlohmann::json::parse(text);
    if (!message.is_object()) return base::Fail("not a JSON object");
    PushMessage decoded;
    if (auto type = message.find("type"); type != message.end()) {
      if (!type->is_string()) return base::Fail("type is not a text");
      decoded.type = type->get<std::string>();
    }
    if (auto data = message.find("data"); data != message.end()) decoded.data = *data;
    return decoded;
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
}

}  // namespace

// Everything the I/O thread works on. io is declared before the work guard and the timers because
// they are built from it, and members are initialised in order of declaration.
struct Socket::State {
  State(std::string address, std::chrono::milliseconds heartbeat, std::chrono::milliseconds retry)
      : url(std::move(address)),
        heartbeatEvery(heartbeat),
        retryAfter(retry),
        work(net::make_work_guard(io)),
        heartbeatTimer(io),
        reconnectTimer(io),
        tls(net::ssl::context::tls_client) {
    TrustSystemRoots(tls);
    tls.set_verify_mode(net::ssl::verify_peer);
  }

  bool OnIoThread() const { return std::this_thread::get_id() == ioThread.get_id(); }

  // Runs `step` on the I/O thread and waits for it, unless already there.
  template <class F>
  void RunOnIo(F step) {
    // Posting and waiting from the I/O thread itself would block for good, as only that thread
    // could run the posted step.
    if (OnIoThread()) return step();
    std::promise<void> done;
    net::post(io, [&] {
      step();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Events that arrive before Start has set a context are dropped.
  void Emit(const std::string& name, const nlohmann::json& data) {
    if (shell::Context* target = context.load()) target->Emit(name, data);
  }

  net::awaitable<void> Connect(std::string newToken);
  net::awaitable<void> ReadMessages(std::shared_ptr<Link> link, uint64_t generation);
  void DisconnectNow(bool manual);
  void StartHeartbeat(uint64_t generation);
  void Reconnect();

  // Set once; read by the I/O thread.
  const std::string url;
  const std::chrono::milliseconds heartbeatEvery;
  const std::chrono::milliseconds retryAfter;
  std::atomic<shell::Context*> context{nullptr};

  net::io_context io;
  // Keeps io.run() from returning while nothing is pending, such as before the first StartConnect.
  net::executor_work_guard<net::io_context::executor_type> work;
  // Changed only on the I/O thread (see the header).
  std::string token;
  // Null when nothing is open. Readers and writers hold their own reference, so a link dropped
  // here outlives their pending operation.
  std::shared_ptr<Link> conn;
  uint64_t generation = 0;  // grows with every connection
  net::steady_timer heartbeatTimer;
  net::steady_timer reconnectTimer;
  net::ssl::context tls;
  // Atomic because IsConnected reads it from other threads without going through the I/O thread.
  std::atomic<bool> isConnected{false};
  std::thread ioThread;
};

net::awaitable<void> Socket::State::Connect(std::string newToken) {
  // Stored before anything can fail, since a later retry dials with this member.
  token = std::move(newToken);
  auto address = ParseAddress(url);
  if (!address) {
    spdlog::error("无法解析URL: {}", address.error().message);
    // No retry is scheduled: the URL is constant, so parsing it again would fail in the same way.
    co_return;
  }
  DisconnectNow(true);
  spdlog::info("开始连接");
  std::string target = WithSignIn(address->target, token);
  std::shared_ptr<Link> link;
  try {
    // Other work runs on the I/O thread while this waits, including a second Connect, so conn may
    // have changed by the time it returns.
    link = co_await Dial(*address, target, tls);
  } catch (...) {
    spdlog::error("无法连接到WebSocket服务器: {}", Describe(std::current_exception()));
    Reconnect();
    co_return;
  }
  // Another attempt may have connected meanwhile; the newest one wins.
  DisconnectNow(true);
  conn = link;
  // Raised before the heartbeat and the reader start, as both carry the new number. If connection
  // 3 was open when this dial ended, it has just been closed, this one becomes 4, and whatever
  // still carries 3 stops at its next check.
  ++generation;
  isConnected = true;
  reconnectTimer.cancel();
  StartHeartbeat(generation);
  spdlog::info("连接成功");
  // The reader is a coroutine of its own, so Connect, and a StartConnect waiting for it, ends when
  // the connection is up and not when it closes.
  net::co_spawn(io, ReadMessages(link, generation), net::detached);
}

net::awaitable<void> Socket::State::ReadMessages(std::shared_ptr<Link> link, uint64_t mine) {
  try {
    while (conn == link && generation == mine) {
      std::string text;
      // Closing the link from elsewhere also ends the read with an error. The check after the loop
      // then no longer matches, so that close is not followed by a second one or an extra retry.
      try {
        text = co_await link->Read();
      } catch (...) {
        spdlog::error("读取消息时出错: {}", Describe(std::current_exception()));
        break;
      }
      auto message = DecodeMessage(text);
      if (!message) {
        // The text may carry personal data: only its size is logged.
        spdlog::warn("无法解析消息 {} ({} 字节)", message.error().message, text.size());
        continue;
      }
      if (message->type == "pong") continue;
      // Payloads may carry personal data: only the type is logged.
      spdlog::info("WebSocket 消息 {}", message->type);
      // Runs on the I/O thread. A standard exception from here leaves the loop, and the connection
      // is closed and retried.
      Emit(message->type, message->data);
    }
    spdlog::info("连接已关闭，退出读取");
  } catch (const std::exception& e) {
    spdlog::error("readMessages 发生 panic: {}", e.what());
  }
  // However the reader ended, a connection that nobody reads must not stay
  // open looking alive: close it and try again.
  if (conn == link && generation == mine) DisconnectNow(false);
}

void Socket::State::DisconnectNow(bool manual) {
  // Without a connection nothing happens, not even a retry when `manual` is false.
  if (!conn) return;
  // Cancelling cannot recall a wait that has already completed; the checks at the top of the
  // timer's handler stop that one.
  heartbeatTimer.cancel();
  boost::system::error_code error;
  conn->Close(error);
  if (error) spdlog::warn("关闭连接时出错: {}", error.message());
  conn.reset();
  isConnected = false;
  if (!manual) Reconnect();
  spdlog::info("WebSocket 断开连接");
}

// Arms a single wait; the next one is armed only after the frame has been written. With 20 s the
// first frame leaves 20 s after connecting, and each later wait counts from the end of the
// previous write.
void Socket::State::StartHeartbeat(uint64_t mine) {
  heartbeatTimer.expires_after(heartbeatEvery);
  heartbeatTimer.async_wait([this, mine](boost::system::error_code cancelled) {
    if (cancelled || !conn || generation != mine) return;
    // co_spawn receives the lambda, not its result, because it keeps the lambda and its captures
    // alive until the coroutine ends.
    net::co_spawn(
        io,
        [this, mine, link = conn]() -> net::awaitable<void> {
          try {
            co_await link->Write(kHeartbeat);
          } catch (...) {
            spdlog::error("发送心跳时出错: {}", Describe(std::current_exception()));
            if (conn == link && generation == mine) DisconnectNow(false);
            co_return;
          }
          if (conn == link && generation == mine) StartHeartbeat(mine);
        },
        net::detached);
  });
}

// One timer serves all failures, and a new one restarts the wait: with 5 s, failures at 0 s and 2
// s give one attempt at 7 s. A failed attempt comes back here, so retries have no limit.
void Socket::State::Reconnect() {
  reconnectTimer.cancel();
  reconnectTimer.expires_after(retryAfter);
  reconnectTimer.async_wait([this](boost::system::error_code cancelled) {
    // An overlapping attempt may have succeeded since the timer was armed.
    if (cancelled || isConnected) return;
    spdlog::info("断线重连");
    net::co_spawn(io, Connect(token), net::detached);
  });
}

Socket::Socket(std::string url, std::chrono::milliseconds heartbeat, std::chrono::milliseconds retry)
    : state_(std::make_unique<State>(std::move(url), heartbeat, retry)) {
  state_->ioThread = std::thread([state = state_.get()] { state->io.run(); });
}

Socket::~Socket() {
  // Drops pending reads and timers instead of finishing them. The join must follow before state_
  // is destroyed, because the thread uses it through a plain pointer.
  state_->io.stop();
  state_->ioThread.join();
}

void Socket::Start(shell::Context* context) { state_->context.store(context); }

void Socket::StartConnect(const std::string& token) {
  State* state = state_.get();
  if (state->OnIoThread()) {
    net::co_spawn(state->io, state->Connect(token), net::detached);
    return;
  }
  std::promise<void> done;
  // Signals on failure as well as success; IsConnected tells which it was.
  net::co_spawn(state->io, state->Connect(token), [&done](std::exception_ptr) { done.set_value(); });
  done.get_future().wait();
}

void Socket::Disconnect(bool manual) {
  State* state = state_.get();
  state->RunOnIo([state, manual] { state->DisconnectNow(manual); });
}

bool Socket::IsConnected() const { return state_->isConnected; }

}  // namespace websocket
