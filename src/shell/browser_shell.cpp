#include "shell/browser_shell.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include "page/assets.h"
#include "shell/bridge.h"

namespace shell {

namespace {

// The longest an idle stream sleeps before it writes something, which also lets a vanished page
// show up as a failed write.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);

std::string RandomToken() {
  std::array<unsigned char, 24> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // The high half of the byte goes first, so 0xa7 becomes "a7" and 24 bytes give 48 digits.
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

// The comparison takes the same time wherever the texts differ. Sizes are checked first because
// CRYPTO_memcmp reads the same number of bytes from both.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Refuse(httplib::Response& response) {
  response.status = 403;
  response.set_content("forbidden", "text/plain; charset=utf-8");
}

// Runs every connection on a thread of its own, so a long bridge call or an
// open event stream never holds back another request.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      // Counted before the thread exists, so shutdown cannot see zero while a connection is about
      // to start.
      std::lock_guard lock(mutex_);
      ++running_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mutex_);
      --running_;
      // Notifying under the lock keeps shutdown from returning, and the queue from being
      // destroyed, while `idle_` is still in use here.
      idle_.notify_all();
    }).detach();
  }

  // The threads are detached and cannot be joined, so the count stands in for that. An open event
  // stream holds this up until it ends.
  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;  // guards running_
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace

// One open event stream: the events not yet written to it, in emit order.
struct BrowserShell::Subscriber {
  // All fields are guarded by the shell's mutex_, which `wake` is also waited on with.
  std::deque<std::string> pending;
  std::condition_variable wake;
  bool closed = false;
};

BrowserShell::BrowserShell(int port, std::ostream& out)
    : port_(port), out_(out), token_(RandomToken()), server_(std::make_unique<httplib::Server>()) {}

BrowserShell::~BrowserShell() = default;

bool BrowserShell::Allowed(const httplib::Request& request, const std::string& token) const {
  if (!SameText(token, token_)) return false;
  // Only the page this server serves may call it; programs send no Origin.
  std::string origin = request.get_header_value("Origin");
  // Built per request, because with port 0 the real number is known only after binding.
  std::string own = "http://127.0.0.1:" + std::to_string(port_.load());
  std::string ownByName = "http://localhost:" + std::to_string(port_.load());
  return origin.empty() || origin == own || origin == ownByName;
}

void BrowserShell::ServeAsset(const httplib::Request& request, httplib::Response& response) const {
  // The path carries no query, so the printed address with its token looks up "/".
  auto asset = page::FindAsset(request.path);
  if (!asset) {
    response.status = 404;
    response.set_content("not found", "text/plain; charset=utf-8");
    return;
  }
  // The browser must check back before reusing a copy, so an older page does not linger after an
  // update.
  response.set_header("Cache-Control", "no-cache");
  response.set_content(std::string(asset->Data()), asset->ContentType());
}

void BrowserShell::ServeCall(const httplib::Request& request, httplib::Response& response, Bridge& bridge) const {
  if (!Allowed(request, request.get_header_value("X-Zentacut-Token"))) return Refuse(response);
  nlohmann::json answer;
  // With exceptions turned off, malformed JSON gives a discarded value, which becomes an error
  // answer below.
  auto message = nlohmann::json::parse(request.body, nullptr, false);
  auto result = message.is_discarded() ? base::Result<nlohmann::json>(base::Fail("a call must be a JSON object"))
                                       : bridge.CallMessage(message);
  if (result) {
    answer["result"] = std::move(*result);
  } else {
    // A failed call still answers with status 200; the page tells the outcomes apart by the key,
    // "result" or "error".
    answer["error"] = result.error().message;
  }
  // Invalid UTF-8 is replaced in the output; the default handler would throw.
  response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void BrowserShell::ServeEvents(const httplib::Request& request, httplib::Response& response,
                               const WindowSettings& settings) {
  // The token comes in the query here, since a browser's EventSource cannot set request headers.
  if (!Allowed(request, request.get_param_value("token"))) return Refuse(response);
  auto subscriber = std::make_shared<Subscriber>();
  {
    std::lock_guard lock(mutex_);
    // Registered before the stream starts, so events emitted in between wait in `pending`.
    subscribers_.push_back(subscriber);
  }
  response.set_header("Cache-Control", "no-cache");
  // The provider is called repeatedly, one batch per call, until it returns false or the
  // connection ends.
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, subscriber](size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex_);
        subscriber->wake.wait_for(lock, kKeepAliveInterval,
                                  [&] { return subscriber->closed || !subscriber->pending.empty(); });
        // Closing wins over pending events, which are then not written.
        if (subscriber->closed) return false;
        // A line that starts with a colon is a comment in the event stream format, so the page
        // sees no event.
        std::string chunk = subscriber->pending.empty() ? ": keep-alive\n\n" : "";
        while (!subscriber->pending.empty()) {
          // The JSON text is written without indentation and escapes line breaks, so one data line
          // holds a whole event.
          chunk += "data: " + subscriber->pending.front() + "\n\n";
          subscriber->pending.pop_front();
        }
        // Writing can block on a slow page; holding the lock would stall EmitToPage and the other
        // streams.
        lock.unlock();
        return sink.write(chunk.data(), chunk.size());
      },
      [this, subscriber](bool) {
        std::lock_guard lock(mutex_);
        subscribers_.remove(subscriber);
      });
  // An open event stream means the page has loaded (again).
  spdlog::info("page ready");
  // Runs on a thread of its own so that a slow callback does not delay the stream. It runs again
  // on each reconnect.
  if (settings.onPageReady) std::thread(settings.onPageReady).detach();
}

base::Status BrowserShell::Run(const WindowSettings& settings, Bridge& bridge) {
  // Must be set before listening starts; the server takes ownership of the queue.
  server_->new_task_queue = [] { return new ThreadPerConnection(); };
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Refuse names other than our own address (DNS rebinding).
    std::string host = request.get_header_value("Host");
    std::string port = ":" + std::to_string(port_.load());
    if (host != "127.0.0.1" + port && host != "localhost" + port) {
      Refuse(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->Post("/bridge/call", [this, &bridge](const httplib::Request& request, httplib::Response& response) {
    ServeCall(request, response, bridge);
  });
  // `settings` and `bridge` are held by reference, so the caller must keep both alive until Run
  // returns.
  server_->Get("/bridge/events", [this, &settings](const httplib::Request& request, httplib::Response& response) {
    ServeEvents(request, response, settings);
  });
  // Matches every path, so it is registered last; handlers are tried in the order they were added.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    ServeAsset(request, response);
  });

  if (port_ == 0) {
    // Stores the port the system chose, or a negative number on failure, which the check below
    // also uses for a failed fixed port.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (!server_->bind_to_port("127.0.0.1", port_)) {
    port_ = -1;
  }
  if (port_ < 0) return base::Fail("browser mode cannot listen on 127.0.0.1");

  // The port is already held here but no request is handled yet, so the callback finishes before
  // the first one.
  if (settings.onStartup) settings.onStartup();
  // std::endl flushes, so whoever reads the output gets the address before the blocking call
  // below.
  out_ << "Zentacut page: http://127.0.0.1:" << port_.load() << "/?token=" << token_ << std::endl;
  if (!server_->listen_after_bind()) return base::Fail("browser mode stopped serving");
  return {};
}

void BrowserShell::EmitToPage(const std::string& name, const nlohmann::json& data) {
  // Written by hand so that "name" comes first, as documented.
  auto dump = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // A json object would sort its keys and put "data" first. The name is dumped as JSON too, so
  // quotes in it are escaped.
  std::string text = "{\"name\":" + dump(name) + ",\"data\":" + dump(data) + "}";
  std::lock_guard lock(mutex_);
  for (auto& subscriber : subscribers_) {
    // Each open stream gets its own copy; with no stream open the event is lost.
    subscriber->pending.push_back(text);
    subscriber->wake.notify_one();
  }
}

base::Result<std::string> BrowserShell::OpenFileDialog(const DialogOptions&) {
  return base::Fail("in browser mode the page shows its own file chooser");
}

base::Result<std::vector<std::string>> BrowserShell::OpenMultipleFilesDialog(const DialogOptions&) {
  return base::Fail("in browser mode the page shows its own file chooser");
}

void BrowserShell::Quit() {
  {
    std::lock_guard lock(mutex_);
    for (auto& subscriber : subscribers_) {
      // Streams are closed before the server stops, because shutdown waits for their threads,
      // which could otherwise sleep on until the next keep-alive.
      subscriber->closed = true;
      subscriber->wake.notify_one();
    }
  }
  server_->stop();
}

void BrowserShell::Reload() {
  // The page reloads itself in browser mode; nothing to do on this side.
}

void BrowserShell::OpenURL(const std::string& url) {
  // The page opens links in its own browser in this mode.
  spdlog::info("open in the browser: {}", url);
}

}  // namespace shell
