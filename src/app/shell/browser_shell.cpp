/*
 * Serves the page, its calls and its event streams from one loopback HTTP server, whose workers
 * run the handlers concurrently. Run installs the checks and routes, binds the port, calls the
 * start-up hook, announces the address and then blocks while the server runs. A call goes from
 * ServeCall through the bridge and back in one response. An event goes from EmitToPage into a
 * queue for each open stream, and the worker holding that stream writes it out. mutex_ guards the
 * stream list and the queues; port_ is atomic because handlers read it.
 */
#include "app/shell/browser_shell.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <httplib.h>
#include <spdlog/spdlog.h>

#include "common/httpguard/guard.h"
#include "app/page/assets.h"
#include "app/shell/bridge.h"
#include "common/util/random_key.h"

namespace shell {

namespace {

// The longest a stream stays silent. The write that follows is also how a vanished client is
// noticed, since its failure ends the stream and frees the worker.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);

// Bridge calls carry settings, presets and paths: a few MiB is plenty.
constexpr size_t kMaxCallBody = 8 << 20;

// Each open event stream holds a worker; the page needs one, a reload two.
constexpr size_t kMaxEventStreams = 4;

httpguard::Limits ShellLimits() {
  httpguard::Limits limits;
  // Bridge calls may run for a while (a sign-in, a probe), each on a worker.
  limits.workers = 32;
  limits.waiting = 64;
  limits.maxBody = kMaxCallBody;
  return limits;
}

void Refuse(httplib::Response& response, int status = 403, const char* text = "forbidden") {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

// One open event stream: the events not yet written to it, in emit order.
struct BrowserShell::Subscriber {
  std::deque<std::string> pending;
  std::condition_variable wake;
  bool closed = false;
};

// A failed random generator leaves token_ empty, and Run then refuses to start.
BrowserShell::BrowserShell(int port, std::ostream& out)
    : port_(port), out_(out), token_(util::RandomKey().value_or("")), server_(std::make_unique<httplib::Server>()) {}

BrowserShell::~BrowserShell() = default;

bool BrowserShell::Allowed(const httplib::Request& request, const std::string& token) const {
  if (!util::SameKey(token, token_)) return false;
  // Only the page this server serves may call it; programs send no Origin.
  std::string origin = request.get_header_value("Origin");
  // Built for each request because a port of 0 is replaced by the real one only in Run.
  std::string own = "http://127.0.0.1:" + std::to_string(port_.load());
  std::string ownByName = "http://localhost:" + std::to_string(port_.load());
  return origin.empty() || origin == own || origin == ownByName;
}

void BrowserShell::ServeAsset(const httplib::Request& request, httplib::Response& response) const {
  auto asset = page::FindAsset(request.path);
  if (!asset) {
    response.status = 404;
    response.set_content("not found", "text/plain; charset=utf-8");
    return;
  }
  response.set_header("Cache-Control", "no-cache");
  response.set_header("Content-Security-Policy", page::kPagePolicy);
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(std::string(asset->Data()), asset->ContentType());
}

void BrowserShell::ServeCall(const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader, Bridge& bridge) const {
  // Checked before the reader is used, so a refused caller's body is not collected in memory.
  if (!Allowed(request, request.get_header_value("X-Zentacut-Token"))) return Refuse(response);
  auto body = httpguard::ReadBody(reader, kMaxCallBody);
  if (!body) return httpguard::TooLarge(response);
  nlohmann::json answer;
  auto message = nlohmann::json::parse(*body, nullptr, false);
  auto result = message.is_discarded() ? base::Result<nlohmann::json>(base::Fail("a call must be a JSON object"))
                                       : bridge.CallMessage(message);
  if (result) {
    answer["result"] = std::move(*result);
  } else {
    answer["error"] = result.error().message;
  }
  // dump would throw on text that is not valid UTF-8, which a handler's result may hold; the
  // replace option substitutes the bad bytes instead.
  response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void BrowserShell::ServeEvents(const httplib::Request& request, httplib::Response& response,
                               const WindowSettings& settings) {
  // A browser's EventSource cannot set request headers, so the token comes in the query here.
  if (!Allowed(request, request.get_param_value("token"))) return Refuse(response);
  auto subscriber = std::make_shared<Subscriber>();
  {
    // Count and insert share one lock, so two requests cannot both take the last place. With four
    // streams open, the fifth gets 503.
    std::lock_guard lock(mutex_);
    if (subscribers_.size() >= kMaxEventStreams) return Refuse(response, 503, "too many event streams");
    subscribers_.push_back(subscriber);
  }
  response.set_header("Cache-Control", "no-cache");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, subscriber](size_t, httplib::DataSink& sink) {
        // The server calls this repeatedly until it returns false. Each round waits for events or
        // the keep-alive time, then sends all that is queued as one chunk.
        std::unique_lock lock(mutex_);
        subscriber->wake.wait_for(lock, kKeepAliveInterval,
                                  [&] { return subscriber->closed || !subscriber->pending.empty(); });
        if (subscriber->closed) return false;
        // A line starting with a colon is a comment in server-sent events, so the page sees no
        // event.
        std::string chunk = subscriber->pending.empty() ? ": keep-alive\n\n" : "";
        while (!subscriber->pending.empty()) {
          chunk += "data: " + subscriber->pending.front() + "\n\n";
          subscriber->pending.pop_front();
        }
        // Writing may block on a slow client; holding the lock meanwhile would stall EmitToPage
        // and the other streams.
        lock.unlock();
        return sink.write(chunk.data(), chunk.size());
      },
      [this, subscriber](bool) {
        std::lock_guard lock(mutex_);
        subscribers_.remove(subscriber);
      });
  // An open event stream means the page has loaded (again).
  spdlog::info("page ready");
  // The stream is registered by now, so events the hook emits are queued for it. The separate
  // thread keeps a slow hook from delaying the response.
  if (settings.onPageReady) std::thread(settings.onPageReady).detach();
}

base::Status BrowserShell::Run(const WindowSettings& settings, Bridge& bridge) {
  if (token_.empty()) return base::Fail("browser mode has no key: the system's random generator gave no bytes");
  httpguard::Harden(*server_, ShellLimits());
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Refuse names other than our own address (DNS rebinding).
    std::string host = request.get_header_value("Host");
    std::string port = ":" + std::to_string(port_.load());
    if (host != "127.0.0.1" + port && host != "localhost" + port) {
      Refuse(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    bool takesBody = request.method == "POST" && request.path == "/bridge/call";
    if (httpguard::RefuseBody(request, response, kMaxCallBody, takesBody)) {
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->Post("/bridge/call", [this, &bridge](const httplib::Request& request, httplib::Response& response,
                                                const httplib::ContentReader& reader) {
    ServeCall(request, response, reader, bridge);
  });
  server_->Get("/bridge/events", [this, &settings](const httplib::Request& request, httplib::Response& response) {
    ServeEvents(request, response, settings);
  });
  // Routes are tried in the order added, so this catch-all must follow /bridge/events.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    ServeAsset(request, response);
  });

  if (port_ == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (!server_->bind_to_port("127.0.0.1", port_)) {
    port_ = -1;
  }
  if (port_ < 0) return base::Fail("browser mode cannot listen on 127.0.0.1");

  // The port is bound but no request is handled yet, so Port() is valid inside the hook, and
  // methods the hook registers are there before the first call.
  if (settings.onStartup) settings.onStartup();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_.load()) + "/?token=" + token_;
  out_ << "Zentacut page: " << url << std::endl;
  if (opener_) opener_(url);
  if (!server_->listen_after_bind()) return base::Fail("browser mode stopped serving");
  return {};
}

void BrowserShell::EmitToPage(const std::string& name, const nlohmann::json& data) {
  // Written by hand so that "name" comes first, as documented.
  auto dump = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // A json object sorts its keys and would put "data" first. dump escapes line breaks, so the text
  // fits on one data line of the stream.
  std::string text = "{\"name\":" + dump(name) + ",\"data\":" + dump(data) + "}";
  std::lock_guard lock(mutex_);
  for (auto& subscriber : subscribers_) {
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
    // Wakes the workers waiting in their streams, which could otherwise hold up the shutdown for
    // as long as 15 seconds. The lock is released before stop().
    std::lock_guard lock(mutex_);
    for (auto& subscriber : subscribers_) {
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
