#include "app/serve/server.h"

#include <cstdlib>
#include <exception>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "common/httpguard/guard.h"
#include "common/platform/platform.h"
#include "app/serve/file.h"
#include "common/util/random_key.h"

namespace serve {

namespace {

constexpr const char* kCallbackPath = "/callback/narrate";

// A narration outcome is a few hundred bytes; anything near this is abuse.
constexpr size_t kMaxCallbackBody = 1 << 20;

httpguard::Limits ServerLimits() {
  httpguard::Limits limits;
  limits.workers = 16;
  limits.waiting = 64;
  limits.maxBody = kMaxCallbackBody;
  return limits;
}

void Forbidden(httplib::Response& response, const std::string& text) {
  response.status = 403;
  response.set_content(nlohmann::json({{"error", text}}).dump(), "application/json; charset=utf-8");
}

}  // namespace

// Members are initialised in the order they are declared, so options_ has to be declared before
// relays_, which reads it. With 2 workers busy and 32 outcomes queued, the next one is refused.
LocalServer::LocalServer(Options options)
    : options_(std::move(options)),
      relays_(options_.relay, 2, 32),
      server_(std::make_unique<httplib::Server>()) {
  AddRoutes();
}

LocalServer::~LocalServer() { Stop(); }

void LocalServer::AddRoutes() {
  httpguard::Harden(*server_, ServerLimits());
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Read on each request, because Listen sets port_ only after the routes are made.
    const std::string port = std::to_string(port_);
    std::string host = request.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      Forbidden(response, "禁止访问");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The callback is the only route that may carry a body.
    bool takesBody = request.method == "POST" && request.path == kCallbackPath;
    if (httpguard::RefuseBody(request, response, kMaxCallbackBody, takesBody)) {
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A handler that fails unexpectedly answers 500; the server goes on.
  server_->set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                    std::exception_ptr failure) {
    std::string what = "unknown failure";
    try {
      // An exception_ptr can't be inspected directly, so it is rethrown to get its text. That text
      // goes to the log, while the caller gets a general message.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    spdlog::error("{} {} failed: {}", request.method, request.path, what);
    response.status = 500;
    response.set_content(nlohmann::json({{"error", "服务器内部错误"}}).dump(), "application/json; charset=utf-8");
  });
  server_->Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
    GetFile(request, response, options_.key);
  });
  server_->Post(kCallbackPath, [this](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
    // The route takes a content reader so that the key and the origin are settled before any of
    // the body is read.
    if (!util::SameKey(request.get_param_value("key"), options_.key)) return Forbidden(response, "禁止访问");
    std::string origin = request.get_header_value("Origin");
    // Browsers add Origin to a cross-site POST, while other programs usually send none, so a
    // missing one passes. When isAppOrigin is not set, every request that names an origin is
    // refused.
    if (!origin.empty() && !(options_.isAppOrigin && options_.isAppOrigin(origin))) {
      return Forbidden(response, "禁止跨站请求");
    }
    auto body = httpguard::ReadBody(reader, kMaxCallbackBody);
    if (!body) return httpguard::TooLarge(response);
    NarrateCallback(*body, response, relays_);
  });
  // Static files only: a folder answers 404, never a listing. A missing
  // folder leaves the route answering 404.
  server_->set_mount_point("/public", options_.publicDir);
}

base::Status LocalServer::Listen() {
  if (options_.port == 0) {
    // Port 0 lets the system choose; the call returns the chosen port, or a negative number on
    // failure.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ > 0) return {};
  } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
    port_ = options_.port;
    return {};
  }
  return base::Fail("cannot listen on 127.0.0.1:{}", options_.port);
}

base::Status LocalServer::Serve() {
  // Blocks until the server stops.
  if (!server_->listen_after_bind()) return base::Fail("the loopback server stopped serving");
  return {};
}

void LocalServer::Stop() { server_->stop(); }

bool LocalServer::IsRunning() const { return server_->is_running(); }

void HttpServer(Options options) {
  LocalServer server(std::move(options));
  // Binding fails when the port is taken, for example by a second copy of the program. The user is
  // notified and only this thread's work ends.
  if (!server.Listen()) {
    auto shown = platform::ShowNotification("Zentacut", "资源服务启动失败", "请确认软件是否被重复打开");
    if (!shown) spdlog::warn("资源服务启动失败: {}", shown.error().message);
    return;
  }
  auto served = server.Serve();
  if (!served) {
    spdlog::critical("HTTP 服务启动失败: {}", served.error().message);
    // Ends the whole process, not just this thread.
    std::exit(1);
  }
}

}  // namespace serve
