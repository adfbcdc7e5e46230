#include "service/http/server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <array>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "common/base/text.h"
#include "service/http/deadline_socket.h"
#include "service/http/push_session.h"

namespace localservice::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using Handle = tcp::socket::native_handle_type;

// Ends both directions of a socket that a worker may be blocked on, so that
// the worker returns at once.
void ShutDown(Handle socket) {
#ifdef _WIN32
  ::shutdown(socket, SD_BOTH);
#else
  ::shutdown(socket, SHUT_RDWR);
#endif
}

constexpr size_t kHeaderLimit = 16 * 1024;
// How far past its limit a body is still read away before the answer.
constexpr uint64_t kDrainLimit = 64 * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kFirstRead = 4 * 1024;
// After a failed accept (out of descriptors), the pause before the next.
constexpr auto kAcceptPause = 250ms;

using HeadParser = bhttp::request_parser<bhttp::buffer_body>;

// A query part unescaped; a malformed one is kept as it was written.
std::string UrlDecode(std::string_view text) { return base::QueryUnescape(text).value_or(std::string(text)); }

Request FromHead(const bhttp::request_header<>& head, const std::string& peer) {
  Request request;
  request.method = std::string(head.method_string());
  std::string target(head.target());
  size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  for (const auto& field : head) request.headers[base::Lower(std::string(field.name_string()))] = std::string(field.value());
  request.peer = peer;
  return request;
}

// A warning that may repeat fast (a failing accept loop): written at most
// once per period, with the count of those held back.
class ThrottledWarning {
 public:
  void Write(const std::string& text) {
    auto now = Clock::now();
    if (last_ && now - *last_ < 10s) {
      ++held_;
      return;
    }
    if (held_ > 0) {
      spdlog::warn("{} (此前 10 秒内又发生 {} 次)", text, held_);
    } else {
      spdlog::warn("{}", text);
    }
    last_ = now;
    held_ = 0;
  }

 private:
  std::optional<Clock::time_point> last_;  // when one was last written
  size_t held_ = 0;
};

// A connection of the server between its requests.
struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;  // what was read past the last request
  std::string peer;
  std::optional<HeadParser> parser;  // the request being read
  std::optional<std::list<std::shared_ptr<Connection>>::iterator> waitingAt;
};

using ConnectionPtr = std::shared_ptr<Connection>;

}  // namespace

std::string Request::Header(const std::string& lowerName) const {
  auto found = headers.find(lowerName);
  return found == headers.end() ? std::string() : found->second;
}

std::string Request::QueryValue(const std::string& name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    size_t eq = pair.find('=');
    if (UrlDecode(pair.substr(0, eq)) == name) return eq == std::string_view::npos ? "" : UrlDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

struct Server::Impl {
  Impl(Hooks h, Limits l) : hooks(std::move(h)), limits(l), acceptor(ioc), pause(ioc) {}

  // --- On the event thread: accepting and reading heads ---

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, most likely: wait for some to close rather
        // than spin on an accept that fails at once.
        acceptWarning.Write("接受连接失败: " + ec.message());
        pause.expires_after(kAcceptPause);
        pause.async_wait([this](beast::error_code waited) {
          if (!waited) Accept();
        });
        return;
      }
      Admit(std::move(socket));
      Accept();
    });
  }

  void Admit(tcp::socket socket) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;  // the socket closes here
      if (waiting.size() + busy.size() + pushCount >= limits.connections) {
        // Every slot is taken: the connection that has waited longest for
        // its head gives way; with none waiting, the new one is refused.
        if (waiting.empty()) return;
        Forget(waiting.front());
      }
    }
    auto connection = std::make_shared<Connection>(std::move(socket));
    beast::error_code ec;
    // Replies go out as head and body writes; without this the second waits
    // for the client's delayed acknowledgement.
    connection->stream.socket().set_option(tcp::no_delay(true), ec);
    connection->peer = connection->stream.socket().remote_endpoint(ec).address().to_string();
    WaitForRequest(connection);
  }

  // Waits, up to the idle time, for the first byte of the next request, then
  // reads its head within the head limit.
  void WaitForRequest(const ConnectionPtr& connection) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      waiting.push_back(connection);
      connection->waitingAt = std::prev(waiting.end());
    }
    if (connection->buffer.size() > 0) return ReadHead(connection);
    // A waiting connection holds only a little memory: many may wait.
    connection->buffer.shrink_to_fit();
    connection->stream.expires_after(limits.idle);
    connection->stream.async_read_some(connection->buffer.prepare(kFirstRead),
                                       [this, connection](beast::error_code ec, size_t read) {
                                         if (ec) return Drop(connection);
                                         connection->buffer.commit(read);
                                         ReadHead(connection);
                                       });
  }

  void ReadHead(const ConnectionPtr& connection) {
    connection->parser.emplace();
    connection->parser->header_limit(kHeaderLimit);
    // The body's limit is the hooks' to say, once the head is known.
    connection->parser->body_limit(boost::none);
    connection->stream.expires_after(limits.head);
    bhttp::async_read_header(connection->stream, connection->buffer, *connection->parser,
                             [this, connection](beast::error_code ec, size_t) {
                               if (ec) return Drop(connection);
                               Dispatch(connection);
                             });
  }

  // Hands a connection whose head has arrived to a worker thread.
  void Dispatch(const ConnectionPtr& connection) {
    connection->stream.expires_never();
    {
      std::lock_guard lock(mutex);
      if (!connection->waitingAt) return;  // dropped meanwhile
      waiting.erase(*connection->waitingAt);
      connection->waitingAt.reset();
      if (stopping) return;
      busy.insert(connection->stream.socket().native_handle());
    }
    try {
      std::thread([this, connection] { Serve(connection); }).detach();
    } catch (const std::system_error& e) {
      acceptWarning.Write(fmt::format("无法启动处理线程: {}", e.what()));
      std::lock_guard lock(mutex);
      busy.erase(connection->stream.socket().native_handle());
      done.notify_all();
      beast::error_code ec;
      connection->stream.socket().close(ec);
    }
  }

  void Drop(const ConnectionPtr& connection) {
    std::lock_guard lock(mutex);
    Forget(connection);
  }

  // Takes a waiting connection out and closes it; needs mutex.
  void Forget(ConnectionPtr connection) {
    if (connection->waitingAt) {
      waiting.erase(*connection->waitingAt);
      connection->waitingAt.reset();
    }
    beast::error_code ec;
    connection->stream.socket().close(ec);
  }

  // --- On a worker thread: one request ---

  void Serve(const ConnectionPtr& connection) {
    auto fd = connection->stream.socket().native_handle();
    HeadParser& parser = *connection->parser;
    Request request = FromHead(parser.get(), connection->peer);
    if (websocket::is_upgrade(parser.get())) return Upgrade(connection, request);
    DeadlineSocket io(connection->stream.socket(), limits.stall, kMinBodyRate);
    bool keepAlive = parser.get().keep_alive();
    std::optional<Response> response = Answer(io, *connection, request, keepAlive);
    bool sent = response && Reply(io, parser.get().version(), request, std::move(*response), keepAlive);
    std::lock_guard lock(mutex);
    busy.erase(fd);
    done.notify_all();
    if (sent && keepAlive && !stopping) {
      connection->parser.reset();
      net::post(ioc, [this, connection] { WaitForRequest(connection); });
    } else {
      beast::error_code ec;
      connection->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  // Reads the body and answers the request; none when the connection broke
  // and no answer can be sent. `keepAlive` turns false when part of the body
  // is left unread.
  std::optional<Response> Answer(DeadlineSocket& io, Connection& connection, Request& request, bool& keepAlive) {
    HeadParser& parser = *connection.parser;
    size_t limit = hooks.bodyLimit(request);
    auto declared = parser.content_length();
    if (declared && *declared > limit) {
      request.bodyTooLarge = true;
      keepAlive = false;
      // Read the body away (up to a point) so that clients which send the
      // whole body before they read see the answer; a client that waits to
      // be told to go ahead sends none.
      bool asksFirst = base::Lower(request.Header("expect")) == "100-continue";
      if (!asksFirst && *declared - limit <= kDrainLimit) Drain(io, connection, *declared);
      return Handle(request);
    }
    if (auto stream = hooks.openStream ? hooks.openStream(request) : nullptr) {
      ContinueIfAsked(io, request);
      base::Status taken;
      beast::error_code ec = ReadBody(io, connection, std::nullopt, [&](std::string_view piece) {
        taken = stream->Take(piece);
        return taken.has_value();
      });
      if (ec || !taken) keepAlive = false;
      if (!ec) return stream->Finish(taken);
      // The connection broke: the stream still cleans up, and nobody hears the answer.
      stream->Finish(base::Fail("上传中断: {}", ec.message()));
      return std::nullopt;
    }
    ContinueIfAsked(io, request);
    beast::error_code ec = ReadBody(io, connection, limit, [&](std::string_view piece) {
      request.body.append(piece);
      return true;
    });
    if (ec == bhttp::error::body_limit) {
      request.body.clear();
      request.bodyTooLarge = true;
      keepAlive = false;
    } else if (ec) {
      return std::nullopt;
    }
    return Handle(request);
  }

  // Clients that ask before sending a large body ("Expect: 100-continue")
  // are told to go ahead.
  static void ContinueIfAsked(DeadlineSocket& io, const Request& request) {
    if (base::Lower(request.Header("expect")) != "100-continue") return;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    beast::error_code ec;
    io.Begin();
    net::write(io, net::buffer(kContinue), ec);
  }

  // Reads the body piece by piece into `take` (which returns false to stop),
  // within `limit` bytes when one is given.
  template <class Take>
  static beast::error_code ReadBody(DeadlineSocket& io, Connection& connection, std::optional<size_t> limit, Take take) {
    HeadParser& parser = *connection.parser;
    if (limit) {
      parser.body_limit(*limit);
    } else {
      parser.body_limit(boost::none);
    }
    std::array<char, kChunk> chunk;
    io.Begin();
    beast::error_code ec;
    while (!parser.is_done()) {
      parser.get().body().data = chunk.data();
      parser.get().body().size = chunk.size();
      bhttp::read(io, connection.buffer, parser, ec);
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) return ec;
      size_t got = chunk.size() - parser.get().body().size;
      if (got > 0 && !take(std::string_view(chunk.data(), got))) return {};
    }
    return {};
  }

  static void Drain(DeadlineSocket& io, Connection& connection, uint64_t length) {
    uint64_t left = length - std::min<uint64_t>(length, connection.buffer.size());
    connection.buffer.consume(connection.buffer.size());
    std::array<char, kChunk> scratch;
    io.Begin();
    beast::error_code ec;
    while (left > 0 && !ec) left -= std::min<uint64_t>(left, io.read_some(net::buffer(scratch), ec));
  }

  Response Handle(const Request& request) {
    try {
      return hooks.handle(request);
    } catch (const std::exception& e) {
      spdlog::error("处理请求 {} 时出错: {}", request.path, e.what());
      return Response{500, "text/plain; charset=utf-8", "服务内部错误", false};
    }
  }

  // Writes the answer; false when the client did not take it in time.
  static bool Reply(DeadlineSocket& io, unsigned version, const Request& request, Response response, bool keepAlive) {
    bhttp::response<bhttp::string_body> reply{static_cast<bhttp::status>(response.status), version};
    reply.set(bhttp::field::content_type, response.contentType);
    reply.set(bhttp::field::cache_control, "no-store");
    if (response.compressible && response.body.size() >= 256 &&
        request.Header("accept-encoding").find("gzip") != std::string::npos) {
      reply.set(bhttp::field::content_encoding, "gzip");
      reply.set(bhttp::field::vary, "Accept-Encoding");
      reply.body() = Gzip(response.body);
    } else {
      reply.body() = std::move(response.body);
    }
    reply.keep_alive(keepAlive);
    reply.prepare_payload();
    beast::error_code ec;
    io.Begin();
    bhttp::write(io, reply, ec);
    return !ec;
  }

  // --- Push channels ---

  void Upgrade(const ConnectionPtr& connection, const Request& request) {
    auto fd = connection->stream.socket().native_handle();
    auto refuse = [&](bhttp::status status, const std::string& text) {
      DeadlineSocket io(connection->stream.socket(), limits.stall, kMinBodyRate);
      Response answer{static_cast<int>(status), "text/plain; charset=utf-8", text, false};
      Reply(io, connection->parser->get().version(), request, std::move(answer), false);
      beast::error_code ec;
      connection->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
      std::lock_guard lock(mutex);
      busy.erase(fd);
      done.notify_all();
    };
    if (request.path != "/ws") return refuse(bhttp::status::not_found, "not found");
    auto who = hooks.authorizePush(request);
    if (!who) return refuse(bhttp::status::unauthorized, who.error().message);
    auto session = OpenSession(connection, *who);
    if (!session) return refuse(bhttp::status::too_many_requests, session.error().message);
    (*session)->Run(connection->parser->release());
  }

  // Turns the connection into a push channel of `who`, within the channels
  // one user may hold.
  base::Result<std::shared_ptr<PushSession>> OpenSession(const ConnectionPtr& connection, const PushIdentity& who) {
    std::lock_guard lock(mutex);
    if (stopping) return base::Fail("服务正在停止");
    if (pushPerUser[who.userId] >= limits.pushPerUser) {
      return base::Fail("推送连接过多，请关闭其他设备上的应用后重试");
    }
    ++pushPerUser[who.userId];
    ++pushCount;
    busy.erase(connection->stream.socket().native_handle());
    done.notify_all();
    auto session = std::make_shared<PushSession>(
        connection->stream.release_socket(), limits.pushQueue,
        [this, who](PushSession* opened) { hooks.pushOpened(who, opened->shared_from_this()); },
        [this, user = who.userId](PushSession* ended, bool wasOpen) { PushEnded(ended, user, wasOpen); });
    sessions.push_back(session);
    return session;
  }

  void PushEnded(PushSession* session, int64_t user, bool wasOpen) {
    {
      std::lock_guard lock(mutex);
      --pushCount;
      if (--pushPerUser[user] == 0) pushPerUser.erase(user);
      std::erase_if(sessions, [session](const std::weak_ptr<PushSession>& weak) {
        auto live = weak.lock();
        return !live || live.get() == session;
      });
    }
    if (wasOpen) hooks.pushClosed(session);
  }

  Hooks hooks;
  Limits limits;
  net::io_context ioc;
  tcp::acceptor acceptor;
  net::steady_timer pause;
  std::thread eventThread;
  ThrottledWarning acceptWarning;  // event thread only
  std::mutex mutex;  // guards stopping, waiting, busy, pushCount, pushPerUser and sessions
  std::condition_variable done;
  bool stopping = false;
  std::list<ConnectionPtr> waiting;  // connections waiting for a request head, oldest first
  std::set<tcp::socket::native_handle_type> busy;            // sockets of the connections a worker serves
  size_t pushCount = 0;
  std::map<int64_t, size_t> pushPerUser;
  std::vector<std::weak_ptr<PushSession>> sessions;
};

Server::Server(Hooks hooks, Limits limits) : impl_(std::make_unique<Impl>(std::move(hooks), limits)) {}

Server::~Server() { Stop(); }

base::Status Server::Start(const std::string& host, int port) {
  beast::error_code ec;
  auto address = net::ip::make_address(host, ec);
  if (ec) return base::Fail("监听地址不正确: {}", host);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return base::Fail("无法监听 {}:{}: {}", host, port, ec.message());
  port_ = acceptor.local_endpoint().port();
  impl_->Accept();
  impl_->eventThread = std::thread([this] { impl_->ioc.run(); });
  return {};
}

void Server::Stop() {
  if (!impl_->eventThread.joinable()) return;
  std::vector<std::shared_ptr<PushSession>> live;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (auto fd : impl_->busy) ShutDown(fd);
    for (auto& weak : impl_->sessions) {
      if (auto session = weak.lock()) live.push_back(session);
    }
  }
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->pause.cancel();
    std::lock_guard lock(impl_->mutex);
    while (!impl_->waiting.empty()) impl_->Forget(impl_->waiting.front());
  });
  for (auto& session : live) impl_->hooks.pushClosed(session.get());
  {
    std::unique_lock lock(impl_->mutex);
    impl_->done.wait(lock, [this] { return impl_->busy.empty(); });
  }
  impl_->ioc.stop();
  impl_->eventThread.join();
}

}  // namespace localservice::http
