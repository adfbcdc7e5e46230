/*
 * Serves HTTP requests on one blocking thread per connection and push sessions on a single event
 * thread, both fed by the same acceptor. Accept hands each socket to StartConnection, whose thread
 * loops in ServeConnection: read a head, ask bodyLimit, read the body, call the handler, write the
 * reply. An upgrade request leaves that loop, and its socket moves into a Session driven by
 * asynchronous callbacks. The set of open sockets and the list of sessions, shared under one
 * mutex, let Stop reach everything still running. Stop waits for the connection threads first and
 * ends the event thread last.
 */
#include "localservice/http/server.h"

#include <poll.h>

#include <cerrno>
#include <deque>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

namespace localservice::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kMaxConnections = 256;
constexpr size_t kHeaderLimit = 16 * 1024;
// How far past its limit a body is still read away before the answer.
constexpr uint64_t kDrainLimit = 64 * 1024 * 1024;

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 127 may be; the cast
  // to unsigned char prevents that.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "a%20b+c" into "a b c". A percent sign without two hex digits after it is kept as it
// stands, so malformed input never fails.
std::string UrlDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Waits until the socket has something to read (or was closed); false when
// `timeout` passed first.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd wanted{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wanted, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // A poll error (-1) also counts as readable; the read that follows then reports the failure. A
  // signal restarts the wait with the full time-out.
  return ready != 0;
}

Request FromHead(const bhttp::request_parser<bhttp::string_body>::value_type& head, const std::string& peer) {
  Request request;
  request.method = std::string(head.method_string());
  std::string target(head.target());
  size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  // When a header name occurs more than once, the last value replaces the earlier ones.
  for (const auto& field : head) request.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
  request.peer = peer;
  return request;
}

// One push connection, living on the event thread.
class Session : public PushConnection, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Hooks& hooks, int64_t userId)
      : ws_(std::move(socket)), hooks_(hooks), userId_(userId) {}

  void Run(bhttp::request<bhttp::string_body> upgrade) {
    upgrade_ = std::move(upgrade);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.text(true);
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
  }

  void Send(std::string text) override {
    // Posted rather than run here, because callers may be on other threads while outbox_ and
    // closed_ belong to the event thread. The captured shared pointer keeps the session alive
    // until the work has run.
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->Enqueue(std::move(text));
    });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      // A second Close, or one after the read side has failed, does nothing. pushClosed is not
      // called here; it comes from OnRead once the pending read ends.
      if (self->closed_) return;
      self->closed_ = true;
      self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
    });
  }

 private:
  void OnAccept(beast::error_code ec) {
    if (ec) {
      spdlog::warn("推送连接握手失败: {}", ec.message());
      return;
    }
    // The hook learns of the session only after a successful handshake, so nothing is sent through
    // it before the stream can carry frames.
    hooks_.pushOpened(userId_, shared_from_this());
    DoRead();
  }

  void DoRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      closed_ = true;
      hooks_.pushClosed(this);
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    // async_read appends to the buffer, so the handled message has to go before the next read
    // starts.
    buffer_.consume(buffer_.size());
    // The application's heartbeat is {"type": "ping"}; anything else it
    // sends means nothing here.
    if (text.find("\"ping\"") != std::string::npos) Enqueue(R"({"type":"pong","data":null})");
    DoRead();
  }

  void Enqueue(std::string text) {
    if (closed_) return;
    outbox_.push_back(std::move(text));
    // A size of 1 means that no write was under way. If A is still being written, adding B makes
    // the size 2 and B waits; A's completion removes A and starts B.
    if (outbox_.size() == 1) DoWrite();
  }

  void DoWrite() {
    // The buffer only points at the front string, so that string must stay in outbox_ until the
    // write completes. Adding to the end of a deque does not move it.
    ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->outbox_.clear();
        return;  // the read side notices the broken connection
      }
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->DoWrite();
    });
  }

  websocket::stream<tcp::socket> ws_;
  const Hooks& hooks_;
  int64_t userId_;
  bhttp::request<bhttp::string_body> upgrade_;
  beast::flat_buffer buffer_;
  // Touched only on the event thread.
  std::deque<std::string> outbox_;
  bool closed_ = false;
};

}  // namespace

// The name must be given in lower case, as FromHead stores it. A missing header and an empty one
// both give an empty string.
std::string Request::Header(const std::string& lowerName) const {
  auto found = headers.find(lowerName);
  return found == headers.end() ? std::string() : found->second;
}

// The first match wins: for "a=1&a=2" the value of a is "1". Names are decoded before they are
// compared, and only the first "=" splits a pair, so "b=x=y" gives "x=y".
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
  Impl(Hooks h, std::chrono::milliseconds idle) : hooks(std::move(h)), idleTimeout(idle), acceptor(ioc) {}

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec != net::error::operation_aborted) spdlog::warn("接受连接失败: {}", ec.message());
        // After Stop has closed the acceptor the chain ends here; other errors are logged and
        // accepting goes on.
        if (!acceptor.is_open()) return;
      } else {
        StartConnection(std::move(socket));
      }
      Accept();
    });
  }

  void StartConnection(tcp::socket socket) {
    {
      std::lock_guard lock(mutex);
      if (stopping || open.size() >= kMaxConnections) return;  // the socket closes here
      // Registered before the thread starts and under the same lock as the stopping test, so Stop
      // either finds this socket in the set or the connection is refused.
      open.insert(socket.native_handle());
    }
    std::thread([this, socket = std::move(socket)]() mutable {
      // Kept aside because the socket object is moved away on the next line, while the set needs
      // the number again at the end.
      int fd = socket.native_handle();
      ServeConnection(std::move(socket));
      std::lock_guard lock(mutex);
      open.erase(fd);
      // Notified with the lock still held, so Stop cannot see the empty set and let Impl be
      // destroyed before this call is done. An upgraded connection also gets here, and from then
      // on no longer counts toward kMaxConnections.
      done.notify_all();
    }).detach();
  }

  void ServeConnection(tcp::socket socket) {
    beast::error_code ec;
    // Replies go out as head and body writes; without this the second waits
    // for the client's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    std::string peer = socket.remote_endpoint(ec).address().to_string();
    // Outlives the single request, since a read may already have fetched the start of the next
    // one.
    beast::flat_buffer buffer;
    while (true) {
      // Between requests the thread waits with a time-out; once a request
      // has begun, reading it and answering take as long as they take.
      if (buffer.size() == 0 && !WaitReadable(socket.native_handle(), idleTimeout)) break;
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(kHeaderLimit);
      // The limit depends on the request, which is known only once the head is read. Beast's
      // default limit could otherwise reject a large declared length during read_header.
      parser.body_limit(boost::none);
      bhttp::read_header(socket, buffer, parser, ec);
      if (ec) break;
      Request request = FromHead(parser.get(), peer);
      if (websocket::is_upgrade(parser.get())) {
        Upgrade(std::move(socket), parser, request);
        return;
      }
      size_t limit = hooks.bodyLimit(request);
      auto declared = parser.content_length();
      bool keepAlive = parser.get().keep_alive();
      if (declared && *declared > limit) {
        request.bodyTooLarge = true;
        // Read the body away (up to a point) so that clients which send the
        // whole body before they read see the answer.
        if (*declared - limit <= kDrainLimit) Drain(socket, buffer, *declared);
      } else {
        // The declared length has passed by now; this limit catches a body sent without one, such
        // as a chunked body, while it is being read.
        parser.body_limit(limit);
        bhttp::read(socket, buffer, parser, ec);
        if (ec == bhttp::error::body_limit) {
          request.bodyTooLarge = true;
        } else if (ec) {
          break;
        } else {
          request.body = std::move(parser.get().body());
        }
      }
      if (request.bodyTooLarge) keepAlive = false;  // the rest of the body is never read

      // An oversized request reaches the handler too, with bodyTooLarge set and an empty body, so
      // the handler chooses the answer.
      Response response = Handle(request);
      bhttp::response<bhttp::string_body> reply{static_cast<bhttp::status>(response.status), parser.get().version()};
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
      // Sets the length header from the body, so it has to follow the choice between gzip and
      // plain text.
      reply.prepare_payload();
      bhttp::write(socket, reply, ec);
      if (ec || !keepAlive) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  static void Drain(tcp::socket& socket, beast::flat_buffer& buffer, uint64_t length) {
    // Reading the head may have fetched part of the body already. With 100000 bytes declared and
    // 4000 in the buffer, 96000 are left to read.
    uint64_t left = length - std::min<uint64_t>(length, buffer.size());
    buffer.consume(buffer.size());
    char scratch[64 * 1024];
    beast::error_code ec;
    while (left > 0 && !ec) left -= std::min<uint64_t>(left, socket.read_some(net::buffer(scratch), ec));
  }

  Response Handle(const Request& request) {
    try {
      return hooks.handle(request);
    } catch (const std::exception& e) {
      spdlog::error("处理请求 {} 时出错: {}", request.path, e.what());
      return Response{500, "text/plain; charset=utf-8", "服务内部错误", false};
    }
  }

  void Upgrade(tcp::socket socket, bhttp::request_parser<bhttp::string_body>& parser, const Request& request) {
    beast::error_code ec;
    auto refuse = [&](bhttp::status status, const std::string& text) {
      bhttp::response<bhttp::string_body> reply{status, parser.get().version()};
      reply.set(bhttp::field::content_type, "text/plain; charset=utf-8");
      reply.body() = text;
      reply.keep_alive(false);
      reply.prepare_payload();
      bhttp::write(socket, reply, ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    };
    if (request.path != "/ws") return refuse(bhttp::status::not_found, "not found");
    auto user = hooks.authorizePush(request);
    if (!user) return refuse(bhttp::status::unauthorized, user.error().message);
    // The socket is moved only after the last possible refusal, because refuse answers over it in
    // plain HTTP.
    auto session = std::make_shared<Session>(std::move(socket), hooks, *user);
    {
      std::lock_guard lock(mutex);
      sessions.push_back(session);
    }
    session->Run(parser.release());
  }

  Hooks hooks;
  std::chrono::milliseconds idleTimeout;
  net::io_context ioc;
  // Constructed from ioc, so it must stay declared after it.
  tcp::acceptor acceptor;
  std::thread eventThread;
  std::mutex mutex;  // guards stopping, open and sessions
  std::condition_variable done;
  bool stopping = false;
  std::set<int> open;  // sockets of the HTTP connection threads
  std::vector<std::weak_ptr<Session>> sessions;
};

Server::Server(Hooks hooks, std::chrono::milliseconds idleTimeout)
    : impl_(std::make_unique<Impl>(std::move(hooks), idleTimeout)) {}

Server::~Server() { Stop(); }

// The host must be a numeric address, as make_address does no name lookup. After the first error
// the remaining steps are skipped and that error is reported.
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
  // Read back from the socket, so with port 0 Port() gives the number the system picked.
  port_ = acceptor.local_endpoint().port();
  // Must come before the thread starts: run() returns at once when the io_context has no work.
  impl_->Accept();
  impl_->eventThread = std::thread([this] { impl_->ioc.run(); });
  return {};
}

void Server::Stop() {
  // Makes a repeated Stop, or one without a successful Start, return at once; the destructor
  // relies on this.
  if (!impl_->eventThread.joinable()) return;
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Wakes threads blocked in poll, read or write. The descriptors are not closed here, since
    // each thread's socket object still owns its own.
    for (int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
    for (auto& weak : impl_->sessions) {
      if (auto session = weak.lock()) live.push_back(session);
    }
    impl_->sessions.clear();
  }
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  // Called without the mutex, so a slow hook does not block connection threads; live keeps the
  // sessions valid meanwhile.
  for (auto& session : live) impl_->hooks.pushClosed(session.get());
  {
    std::unique_lock lock(impl_->mutex);
    // Shutting down a socket does not interrupt a running handler, so this lasts until the slowest
    // one returns.
    impl_->done.wait(lock, [this] { return impl_->open.empty(); });
  }
  impl_->ioc.stop();
  impl_->eventThread.join();
}

}  // namespace localservice::http
