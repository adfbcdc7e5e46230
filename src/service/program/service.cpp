/*
 * Wires the store, accounts, materials, tasks, push hub and HTTP server into one running service
 * and takes it down again. Start builds them in order of dependence and opens the server only when
 * everything its hooks use exists. Requests then come in through the hooks to Parts, which picks a
 * route by method and path. A sweeper thread runs beside the server and closes push channels whose
 * sign-in has ended. Stop ends the threads and the background work before it closes the hub.
 */
#include "service/program/service.h"

#include <SQLiteCpp/VariadicBind.h>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "service/accounts/accounts.h"
#include "service/accounts/secrets.h"
#include "service/http/server.h"
#include "service/jobs/jobs.h"
#include "service/materials/materials.h"
#include "service/push/hub.h"
#include "service/routes/files.h"
#include "service/routes/routes.h"
#include "service/routes/upload.h"
#include "service/store/settings.h"
#include "service/store/store.h"
#include "service/tasks/tasks.h"
#include "common/platform/platform.h"

namespace localservice {

namespace {

// Holds for every path but the upload path, which has its own limit.
constexpr size_t kJsonBodyLimit = 16 * 1024 * 1024;
// How often open push channels are checked against the sign-ins they were
// opened with (a password changed by an administration command, a sign-in
// that expired).
constexpr auto kSessionSweep = std::chrono::seconds(2);

// The largest file an upload may bring: "maxUploadMB" of DATA/settings.json,
// else 2 GiB.
int64_t UploadLimit(const std::string& dataDir) {
  materials::Materials::Settings defaults;
  auto settings = store::ReadSettings(dataDir);
  auto found = settings.find("maxUploadMB");
  if (found == settings.end()) return defaults.maxUploadBytes;
  // A fraction, a text such as "512", zero or a negative number is logged and replaced by the
  // default; it does not keep the service from starting.
  if (!found->is_number_integer() || found->get<int64_t>() < 1) {
    spdlog::warn("服务设置 maxUploadMB 应为正整数，已使用默认值");
    return defaults.maxUploadBytes;
  }
  // Megabytes to bytes: 2048 gives 2147483648, the same as the default.
  return found->get<int64_t>() << 20;
}

// A raw reply goes out as it is; any other is wrapped as JSON under HTTP status 200, whatever the
// reply holds.
http::Response JsonResponse(const routes::Reply& reply) {
  if (reply.raw) return *reply.raw;
  return http::Response{200, "application/json; charset=utf-8", routes::Envelope(reply).dump(), true};
}

}  // namespace

// Member order matters: members are destroyed from the last to the first, so the sweeper is joined
// and the server is gone before the objects they use, and the store outlives all that was built on
// it. This also covers a Start that fails halfway, where Stop is not called.
struct Service::Parts {
  Options options;
  std::unique_ptr<store::Store> store;
  push::Hub hub;
  // Background work: at most two analyses and two script writings at once.
  jobs::Jobs analyses{2};
  jobs::Jobs writings{2};
  std::unique_ptr<accounts::Accounts> accounts;
  std::unique_ptr<materials::Materials> materials;
  std::unique_ptr<tasks::Tasks> tasks;
  std::unique_ptr<routes::Context> context;
  std::unique_ptr<http::Server> server;
  std::jthread sweeper;

  // Closes the push channels whose sign-in has ended, now and then.
  void SweepSessions(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (true) {
      // The condition is always false, so the wait ends only when the interval is over or a stop
      // is requested; a stop therefore need not sit out the two seconds. The mutex guards no data,
      // the wait just requires one.
      wake.wait_for(lock, stop, kSessionSweep, [] { return false; });
      if (stop.stop_requested()) return;
      for (const auto& session : hub.Sessions()) {
        if (!SessionLive(session)) hub.CloseSession(session);
      }
    }
  }

  // A session is live while its row exists and expires later than now, so a deleted row and an
  // expired one both end it.
  bool SessionLive(const std::string& session) {
    auto live = store->Run([&](SQLite::Database& db) -> base::Result<bool> {
      SQLite::Statement query(db, "SELECT 1 FROM sessions WHERE token_hash = ? AND expires_at > ?");
      SQLite::bind(query, session, store::Now());
      return query.executeStep();
    });
    return !live || *live;  // a failing database closes nothing
  }

  // The identity carries the token's hash, not the token; SessionLive looks sessions up by
  // `token_hash`.
  base::Result<http::PushIdentity> AuthorizePush(const http::Request& head) {
    std::string token = head.QueryValue("token");
    auto user = accounts->Authenticate(token);
    if (!user) return base::Fail(user.error());
    return http::PushIdentity{*user, accounts::Sha256Hex(token)};
  }

  // A text-message code: the log, a desktop notification, and the account's
  // own applications when they are connected.
  void DeliverCode(const std::string& phone, const std::string& text) {
    spdlog::info("短信验证码 {}: {}", phone, text);
    if (options.desktopNotifications) {
      if (auto shown = platform::ShowNotification("Zentacut", "短信验证码", text); !shown) {
        spdlog::warn("无法显示桌面通知: {}", shown.error().message);
      }
    }
    // A phone without an account yields 0, and the check below then pushes nothing, just as when
    // the query fails.
    auto user = store->Run([&](SQLite::Database& db) -> base::Result<int64_t> {
      SQLite::Statement query(db, "SELECT id FROM users WHERE acc = ?");
      SQLite::bind(query, phone);
      return query.executeStep() ? query.getColumn(0).getInt64() : int64_t(0);
    });
    if (user && *user) hub.Send(*user, "alertEvent", text);
  }

  size_t BodyLimit(const http::Request& head) {
    if (head.path == routes::kUploadPath) return routes::UploadBodyLimit(*context, head);
    return kJsonBodyLimit;
  }

  // A POST to an unknown path skips the GET block and ends in NotFound, as does any other method.
  http::Response Handle(const http::Request& request) {
    if (request.method == "POST") {
      if (request.path == routes::kUploadPath) return routes::Upload(*context, request);
      if (const auto* route = routes::Find(request.path)) return JsonResponse(routes::Dispatch(*context, *route, request));
    }
    if (request.method == "GET") {
      constexpr std::string_view kDemo = "/voices/demo/", kFonts = "/fonts/";
      std::string_view path = request.path;
      if (path.starts_with(kDemo) && path.ends_with(".wav")) {
        // Cuts off the prefix (13 characters) and ".wav" (4): "/voices/demo/abc.wav" has 20, which
        // leaves the 3 of "abc". The prefix ends in a slash and the suffix has none, so they
        // cannot overlap and the length cannot fall below zero.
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

Service::~Service() { Stop(); }

base::Result<std::unique_ptr<Service>> Service::Start(const Options& options) {
  auto parts = std::make_unique<Parts>();
  parts->options = options;
  // An absolute path keeps its meaning if the working directory changes later: "./data" started
  // from /srv becomes "/srv/data".
  parts->options.dataDir =
      base::Utf8Text(std::filesystem::absolute(base::Utf8Path(options.dataDir)).lexically_normal());
  auto store = store::Store::Open(parts->options.dataDir);
  if (!store) return base::Fail(store.error());
  parts->store = std::move(*store);
  // The callbacks below keep this pointer. Moving `parts` into the Service moves only the
  // ownership, so the address stays good until Parts is destroyed.
  Parts* raw = parts.get();
  parts->accounts = std::make_unique<accounts::Accounts>(
      *parts->store, [raw](const std::string& phone, const std::string& text) { raw->DeliverCode(phone, text); });
  // The upload limit is read once here, so an edit of the settings file counts from the next
  // start.
  materials::Materials::Settings materialSettings{UploadLimit(parts->options.dataDir), options.readLocalSources};
  parts->materials =
      std::make_unique<materials::Materials>(*parts->store, parts->hub, parts->analyses, materialSettings);
  parts->tasks = std::make_unique<tasks::Tasks>(*parts->store, parts->hub, parts->writings, *parts->materials);
  // Work that a stop of the service cut short is reported, not left hanging.
  if (auto recovered = parts->materials->RecoverAfterRestart(); !recovered) return base::Fail(recovered.error());
  // Both recoveries come before the server starts, so work begun in this run cannot be taken for
  // work cut short.
  if (auto recovered = parts->tasks->RecoverAfterRestart(); !recovered) return base::Fail(recovered.error());
  // Has to exist before the server starts, because the hooks dereference it unchecked.
  parts->context.reset(
      new routes::Context{*parts->store, *parts->accounts, parts->hub, *parts->materials, *parts->tasks});

  http::Hooks hooks;
  hooks.bodyLimit = [raw](const http::Request& head) { return raw->BodyLimit(head); };
  hooks.openStream = [raw](const http::Request& head) -> std::unique_ptr<http::BodyStream> {
    // The same method and path lead to routes::Upload in Handle, so the two tests must change
    // together.
    if (head.method != "POST" || head.path != routes::kUploadPath) return nullptr;
    return routes::OpenUploadStream(*raw->context, head);
  };
  hooks.handle = [raw](const http::Request& request) { return raw->Handle(request); };
  hooks.authorizePush = [raw](const http::Request& head) { return raw->AuthorizePush(head); };
  hooks.pushOpened = [raw](const http::PushIdentity& who, std::shared_ptr<http::PushConnection> connection) {
    raw->hub.Opened(who, std::move(connection));
  };
  hooks.pushClosed = [raw](const http::PushConnection* connection) { raw->hub.Closed(connection); };
  parts->server = std::make_unique<http::Server>(std::move(hooks));
  if (auto started = parts->server->Start(options.host, options.port); !started) return base::Fail(started.error());
  parts->sweeper = std::jthread([raw](std::stop_token stop) { raw->SweepSessions(stop); });
  // The port is asked of the server, since `options.port` may be 0, which leaves the choice to the
  // system.
  spdlog::info("本地服务已启动: http://{}:{}，数据目录 {}", options.host, parts->server->Port(), parts->options.dataDir);
  return std::unique_ptr<Service>(new Service(std::move(parts)));
}

// The sweeper is joined first, then the server stops so that no request adds work while the two
// job queues stop; the hub, which materials and tasks were given, closes last. The destructor
// calls this again after an explicit Stop, so each step has to bear repeating.
void Service::Stop() {
  if (!parts_ || !parts_->server) return;
  parts_->sweeper = {};  // stops and joins
  parts_->server->Stop();
  parts_->analyses.Stop();
  parts_->writings.Stop();
  parts_->hub.CloseAll();
}

int Service::Port() const { return parts_->server->Port(); }

std::string Service::BaseUrl() const { return fmt::format("http://{}:{}", parts_->options.host, Port()); }

// The sign-in token is not included; AuthorizePush reads it from the query value "token".
std::string Service::PushUrl() const { return fmt::format("ws://{}:{}/ws", parts_->options.host, Port()); }

// The reference is good only as long as this Service lives.
accounts::Accounts& Service::Accounts() { return *parts_->accounts; }

}  // namespace localservice
