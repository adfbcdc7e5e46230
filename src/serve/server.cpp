/*
 * Runs the loopback HTTP server that hands out local files and takes narration callbacks. Routes
 * and checks are set up in the constructor, Listen then claims the port, and Serve blocks while
 * requests are answered, so Listen must succeed before Serve is called. HttpServer goes through
 * these steps in order and treats a port it cannot get differently from a server that fails later.
 */
#include "serve/server.h"

#include <sys/socket.h>

#include <cstdlib>
#include <exception>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "platform/platform.h"
#include "serve/file.h"

namespace serve {

namespace {

void Forbidden(httplib::Response& response, const std::string& text) {
  response.status = 403;
  response.set_content(nlohmann::json({{"error", text}}).dump(), "application/json; charset=utf-8");
}

}  // namespace

LocalServer::LocalServer(Options options) : options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
  AddRoutes();
}

LocalServer::~LocalServer() { Stop(); }

void LocalServer::AddRoutes() {
  // The server library also sets SO_REUSEPORT by default, which would let a
  // second copy share the port; holding it alone is the single-instance check.
  server_->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Read for each request, because the routes are set up before Listen knows the port.
    const std::string port = std::to_string(port_);
    std::string host = request.get_header_value("Host");
    if (host == "127.0.0.1:" + port || host == "localhost:" + port) return httplib::Server::HandlerResponse::Unhandled;
    Forbidden(response, "禁止访问");
    return httplib::Server::HandlerResponse::Handled;
  });
  // A handler that fails unexpectedly answers 500; the server goes on.
  server_->set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                    std::exception_ptr failure) {
    std::string what = "unknown failure";
    try {
      // Rethrowing is the way to get at the text inside an exception_ptr; something not derived
      // from std::exception keeps the default text.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    spdlog::error("{} {} failed: {}", request.method, request.path, what);
    response.status = 500;
    response.set_content(nlohmann::json({{"error", "服务器内部错误"}}).dump(), "application/json; charset=utf-8");
  });
  server_->Get("/file", GetFile);
  server_->Post("/callback/narrate", [this](const httplib::Request& request, httplib::Response& response) {
    std::string origin = request.get_header_value("Origin");
    // A request without Origin passes, as programs other than browsers usually send none. With an
    // Origin but no `isAppOrigin` callback, the request is refused.
    if (!origin.empty() && !(options_.isAppOrigin && options_.isAppOrigin(origin))) {
      return Forbidden(response, "禁止跨站请求");
    }
    NarrateCallback(request, response, options_.relay);
  });
  // Static files only: a folder answers 404, never a listing. A missing
  // folder leaves the route answering 404.
  server_->set_mount_point("/public", options_.publicDir);
}

base::Status LocalServer::Listen() {
  // Port 0 lets the system choose a free port, and the chosen number is kept for the Host check.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ > 0) return {};
  } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
    port_ = options_.port;
    return {};
  }
  return base::Fail("cannot listen on 127.0.0.1:{}", options_.port);
}

base::Status LocalServer::Serve() {
  if (!server_->listen_after_bind()) return base::Fail("the loopback server stopped serving");
  return {};
}

void LocalServer::Stop() { server_->stop(); }

bool LocalServer::IsRunning() const { return server_->is_running(); }

void HttpServer(Options options) {
  LocalServer server(std::move(options));
  if (!server.Listen()) {
    auto shown = platform::ShowNotification("Zentacut", "资源服务启动失败", "请确认软件是否被重复打开");
    if (!shown) spdlog::warn("资源服务启动失败: {}", shown.error().message);
    // Without the port there is nothing to serve, but the rest of the program goes on. A failure
    // after binding ends the process instead.
    return;
  }
  auto served = server.Serve();
  if (!served) {
    spdlog::critical("HTTP 服务启动失败: {}", served.error().message);
    std::exit(1);
  }
}

}  // namespace serve
