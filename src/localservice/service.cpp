#include "localservice/service.h"

#include <filesystem>

#include <spdlog/spdlog.h>

#include "localservice/accounts/accounts.h"
#include "localservice/http/server.h"
#include "localservice/push/hub.h"
#include "localservice/routes/routes.h"
#include "localservice/store/store.h"
#include "platform/platform.h"

namespace localservice {

namespace {

constexpr size_t kJsonBodyLimit = 16 * 1024 * 1024;

http::Response JsonResponse(const routes::Reply& reply) {
  if (reply.raw) return *reply.raw;
  return http::Response{200, "application/json; charset=utf-8", routes::Envelope(reply).dump(), true};
}

http::Response NotFound() { return http::Response{404, "text/plain; charset=utf-8", "not found", false}; }

}  // namespace

struct Service::Parts {
  Options options;
  std::unique_ptr<store::Store> store;
  push::Hub hub;
  std::unique_ptr<accounts::Accounts> accounts;
  std::unique_ptr<routes::Context> context;
  std::unique_ptr<http::Server> server;

  // A text-message code: the log, a desktop notification, and the account's
  // own applications when they are connected.
  void DeliverCode(const std::string& phone, const std::string& text) {
    spdlog::info("短信验证码 {}: {}", phone, text);
    if (options.desktopNotifications) {
      if (auto shown = platform::ShowNotification("Zentacut", "短信验证码", text); !shown) {
        spdlog::warn("无法显示桌面通知: {}", shown.error().message);
      }
    }
    auto user = store->Run([&](SQLite::Database& db) -> base::Result<int64_t> {
      SQLite::Statement query(db, "SELECT id FROM users WHERE acc = ?");
      query.bind(1, phone);
      return query.executeStep() ? query.getColumn(0).getInt64() : int64_t(0);
    });
    if (user && *user) hub.Send(*user, "alertEvent", text);
  }

  size_t BodyLimit(const http::Request&) { return kJsonBodyLimit; }

  http::Response Handle(const http::Request& request) {
    if (request.method == "POST") {
      if (const auto* route = routes::Find(request.path)) return JsonResponse(routes::Dispatch(*context, *route, request));
    }
    return NotFound();
  }
};

Service::Service(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Service::~Service() { Stop(); }

base::Result<std::unique_ptr<Service>> Service::Start(const Options& options) {
  auto parts = std::make_unique<Parts>();
  parts->options = options;
  parts->options.dataDir = std::filesystem::absolute(options.dataDir).lexically_normal().string();
  auto store = store::Store::Open(parts->options.dataDir);
  if (!store) return base::Fail(store.error());
  parts->store = std::move(*store);
  Parts* raw = parts.get();
  parts->accounts = std::make_unique<accounts::Accounts>(
      *parts->store, [raw](const std::string& phone, const std::string& text) { raw->DeliverCode(phone, text); });
  parts->context.reset(new routes::Context{*parts->store, *parts->accounts, parts->hub});

  http::Hooks hooks;
  hooks.bodyLimit = [raw](const http::Request& head) { return raw->BodyLimit(head); };
  hooks.handle = [raw](const http::Request& request) { return raw->Handle(request); };
  hooks.authorizePush = [raw](const http::Request& head) { return raw->accounts->Authenticate(head.QueryValue("token")); };
  hooks.pushOpened = [raw](int64_t user, std::shared_ptr<http::PushConnection> connection) {
    raw->hub.Opened(user, std::move(connection));
  };
  hooks.pushClosed = [raw](const http::PushConnection* connection) { raw->hub.Closed(connection); };
  parts->server = std::make_unique<http::Server>(std::move(hooks));
  if (auto started = parts->server->Start(options.host, options.port); !started) return base::Fail(started.error());
  spdlog::info("本地服务已启动: http://{}:{}，数据目录 {}", options.host, parts->server->Port(), parts->options.dataDir);
  return std::unique_ptr<Service>(new Service(std::move(parts)));
}

void Service::Stop() {
  if (!parts_ || !parts_->server) return;
  parts_->server->Stop();
  parts_->hub.CloseAll();
}

int Service::Port() const { return parts_->server->Port(); }

std::string Service::BaseUrl() const { return fmt::format("http://{}:{}", parts_->options.host, Port()); }

std::string Service::PushUrl() const { return fmt::format("ws://{}:{}/ws", parts_->options.host, Port()); }

accounts::Accounts& Service::Accounts() { return *parts_->accounts; }

}  // namespace localservice
