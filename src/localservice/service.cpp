/*
 * Builds the local service and ties its pieces to one HTTP server. Start opens the store, builds
 * accounts, materials and tasks on it, lets the last two recover, and only then starts the server.
 * The server calls back through hooks: BodyLimit judges a request's head, Handle picks the route
 * for the whole request, and push connections go to the hub, which materials, tasks and the routes
 * share. All of it lives in one heap-allocated Parts object whose address the hooks keep. Stop
 * shuts down the server first, then the background jobs, then the hub.
 */
#include "localservice/service.h"

#include <filesystem>

#include <spdlog/spdlog.h>

#include "localservice/accounts/accounts.h"
#include "localservice/http/server.h"
#include "localservice/jobs/jobs.h"
#include "localservice/materials/materials.h"
#include "localservice/push/hub.h"
#include "localservice/routes/files.h"
#include "localservice/routes/routes.h"
#include "localservice/routes/upload.h"
#include "localservice/store/store.h"
#include "localservice/tasks/tasks.h"
#include "platform/platform.h"

namespace localservice {

namespace {

// 16 MiB, for every path except the upload path, whose limit depends on the token.
constexpr size_t kJsonBodyLimit = 16 * 1024 * 1024;

// A reply with raw set is sent exactly as the route built it; any other is wrapped by Envelope and
// sent with HTTP 200, so errors in it show only in the JSON.
http::Response JsonResponse(const routes::Reply& reply) {
  if (reply.raw) return *reply.raw;
  return http::Response{200, "application/json; charset=utf-8", routes::Envelope(reply).dump(), true};
}

}  // namespace

// Members are destroyed in reverse order, so the server goes first and the store last, after the
// objects built on it. Keep a new member below whatever it refers to. The object must not move
// either, since callbacks hold a plain pointer to it.
struct Service::Parts {
  Options options;
  std::unique_ptr<store::Store> store;
  push::Hub hub;
  // Background work: at most two analyses and two script writings at once.
  jobs::Jobs analyses{2};
  // A pool of its own, so waiting analyses do not hold up script writing.
  jobs::Jobs writings{2};
  std::unique_ptr<accounts::Accounts> accounts;
  std::unique_ptr<materials::Materials> materials;
  std::unique_ptr<tasks::Tasks> tasks;
  std::unique_ptr<routes::Context> context;
  std::unique_ptr<http::Server> server;

  // A text-message code: the log, a desktop notification, and the account's
  // own applications when they are connected.
  void DeliverCode(const std::string& phone, const std::string& text) {
    spdlog::info("短信验证码 {}: {}", phone, text);
    if (options.desktopNotifications) {
      // A notification that cannot be shown is only logged, and the code still goes on to the push
      // connection.
      if (auto shown = platform::ShowNotification("Zentacut", "短信验证码", text); !shown) {
        spdlog::warn("无法显示桌面通知: {}", shown.error().message);
      }
    }
    // Gives 0 when no account has this phone number; the test below treats that like a failed
    // query and pushes nothing.
    auto user = store->Run([&](SQLite::Database& db) -> base::Result<int64_t> {
      SQLite::Statement query(db, "SELECT id FROM users WHERE acc = ?");
      query.bind(1, phone);
      return query.executeStep() ? query.getColumn(0).getInt64() : int64_t(0);
    });
    if (user && *user) hub.Send(*user, "alertEvent", text);
  }

  // Runs on the head alone and looks only at the path, so the method plays no part in the limit.
  size_t BodyLimit(const http::Request& head) {
    if (head.path == routes::kUploadPath) return routes::UploadBodyLimit(*context, head);
    return kJsonBodyLimit;
  }

  // Tries the POST routes, then the GET pages. An unknown path or any other method falls through
  // to NotFound at the end.
  http::Response Handle(const http::Request& request) {
    if (request.method == "POST") {
      if (request.path == routes::kUploadPath) return routes::Upload(*context, request);
      if (const auto* route = routes::Find(request.path)) return JsonResponse(routes::Dispatch(*context, *route, request));
    }
    if (request.method == "GET") {
      constexpr std::string_view kDemo = "/voices/demo/", kFonts = "/fonts/";
      std::string_view path = request.path;
      if (path.starts_with(kDemo) && path.ends_with(".wav")) {
        // The 4 is the length of ".wav": "/voices/demo/42.wav" has 19 characters, less 13 for the
        // prefix and 4 for the ending leaves "42". The prefix ends in a slash and the ending
        // starts with a dot, so they cannot overlap and the length cannot go below zero.
        return routes::VoiceDemo(*context, std::string(path.substr(kDemo.size(), path.size() - kDemo.size() - 4)));
      }
      if (path.starts_with(kFonts)) return routes::FontFile(std::string(path.substr(kFonts.size())));
      if (path == "/") return routes::HomePage();
      if (path == "/showcase") return routes::ShowcasePage();
      if (path == "/support-qr.png") return routes::SupportQr(routes::BaseUrl(request));
    }
    return routes::NotFound();
  }
};

Service::Service(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Stops the server and the workers while Parts is still whole, since they use its members.
Service::~Service() { Stop(); }

base::Result<std::unique_ptr<Service>> Service::Start(const Options& options) {
  auto parts = std::make_unique<Parts>();
  parts->options = options;
  // Fixed once as an absolute path, so a later change of working directory does not move the data.
  // Started in /srv, "data/../db" becomes /srv/db.
  parts->options.dataDir = std::filesystem::absolute(options.dataDir).lexically_normal().string();
  auto store = store::Store::Open(parts->options.dataDir);
  if (!store) return base::Fail(store.error());
  parts->store = std::move(*store);
  // Stays valid after the last line of Start, because moving the unique_ptr passes on ownership
  // and leaves the object where it is.
  Parts* raw = parts.get();
  parts->accounts = std::make_unique<accounts::Accounts>(
      *parts->store, [raw](const std::string& phone, const std::string& text) { raw->DeliverCode(phone, text); });
  parts->materials = std::make_unique<materials::Materials>(*parts->store, parts->hub, parts->analyses);
  parts->tasks = std::make_unique<tasks::Tasks>(*parts->store, parts->hub, parts->writings, *parts->materials);
  // Work that a stop of the service cut short is reported, not left hanging.
  if (auto recovered = parts->materials->RecoverAfterRestart(); !recovered) return base::Fail(recovered.error());
  // Both recoveries end before the server starts, so no new request's work can be mistaken for
  // work that was cut short.
  if (auto recovered = parts->tasks->RecoverAfterRestart(); !recovered) return base::Fail(recovered.error());
  // Built after everything it is given and before the server, whose handlers dereference it.
  parts->context.reset(
      new routes::Context{*parts->store, *parts->accounts, parts->hub, *parts->materials, *parts->tasks});

  http::Hooks hooks;
  hooks.bodyLimit = [raw](const http::Request& head) { return raw->BodyLimit(head); };
  hooks.handle = [raw](const http::Request& request) { return raw->Handle(request); };
  // The token comes from the query string, as a browser's WebSocket API cannot set request
  // headers.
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

// The order matters: with the server stopped first, requests no longer add jobs, and the hub
// closes last so that jobs still finishing have it to send to.
void Service::Stop() {
  if (!parts_ || !parts_->server) return;
  parts_->server->Stop();
  parts_->analyses.Stop();
  parts_->writings.Stop();
  parts_->hub.CloseAll();
}

// Asks the server rather than the options, so the URLs below name the port the server reports.
int Service::Port() const { return parts_->server->Port(); }

std::string Service::BaseUrl() const { return fmt::format("http://{}:{}", parts_->options.host, Port()); }

std::string Service::PushUrl() const { return fmt::format("ws://{}:{}/ws", parts_->options.host, Port()); }

accounts::Accounts& Service::Accounts() { return *parts_->accounts; }

}  // namespace localservice
