/*
 * Builds the process-wide State and wires its objects together. Init comes first and settles the
 * addresses before anything else, because the service client and the push channel are made from
 * them. Startup then passes the window context to the objects, and Ready connects the push
 * channel. StartLocalServer uses the port and key that Init stored, and its thread keeps a
 * reference to the State, which must therefore outlive it.
 */
#include "app/program/state.h"

#include <thread>

#include <spdlog/spdlog.h>

#include "app/task/narrate_callback.h"
#include "app/serve/server.h"
#include "app/shell/context.h"
#include "app/task/listeners.h"
#include "common/util/random_key.h"
#include "common/util/token.h"

namespace app {

namespace {

// Starts the local service and returns the addresses that reach it; on
// failure the addresses stay as they were and the reason is logged.
Settings StartLocalService(State& state, Settings settings) {
  localservice::Options options;
  options.dataDir = "service";
  // The service inside the application serves only this machine's user.
  options.readLocalSources = true;
  auto service = localservice::Service::Start(options);
  if (!service) {
    spdlog::error("本地服务启动失败: {}", service.error().message);
    return settings;
  }
  // State takes ownership before the addresses are read, so the service keeps running after this
  // function returns.
  state.localService = std::move(*service);
  settings.serviceUrl = state.localService->BaseUrl();
  // An explicitly given push address wins over the local service's own.
  if (!settings.wsUrlSet) settings.wsUrl = state.localService->PushUrl();
  return settings;
}

}  // namespace

std::unique_ptr<State> Init(const Settings& settings) {
  auto state = std::make_unique<State>();
  config::SetCurrent(state->appConfig.GetConfig());
  state->settings = settings.localService ? StartLocalService(*state, settings) : settings;
  state->httpApi.SetHeld(api::API{state->settings.serviceUrl, util::GetUserToken()});
  state->socket = std::make_unique<websocket::Socket>(state->settings.wsUrl);
  // Passes plain pointers; State keeps ownership of both objects.
  state->core.Attach(&state->httpApi, state->socket.get());
  // Without a key the loopback server refuses every file and callback.
  auto key = util::RandomKey();
  if (key) {
    state->localKey = *key;
  } else {
    spdlog::error("local files stay closed: {}", key.error().message);
  }
  return state;
}

void Startup(State& state, shell::Context& context) {
  state.core.Start(&context);
  state.appConfig.Start(&context);
  state.update.Start(&context);
  state.events.Start(&context);
  state.httpApi.Start(context.Emitter());
  if (state.socket) state.socket->Start(&context);
  task::SetupEventListeners(context, state.driver);
}

void Ready(State& state) {
  std::string token = util::GetUserToken();
  // A repeated call while the channel is connected does nothing, so it opens no second connection.
  if (token.empty() || !state.socket || state.socket->IsConnected()) return;
  state.socket->StartConnect(token);
}

void StartLocalServer(State& state, std::function<bool(const std::string& origin)> isAppOrigin) {
  serve::Options options;
  options.port = state.settings.localPort;
  options.isAppOrigin = std::move(isAppOrigin);
  options.key = state.localKey;
  // Runs on the relay pool's worker threads, so two calls may use httpApi and events at the same
  // time.
  options.relay = [&state](const serve::NarrateRequst& outcome) {
    task::NarrateCallback(state.httpApi, state.events, outcome.id, outcome.status, outcome.msg, outcome.path);
  };
  // Nothing joins this thread. It gets its own options, including a copy of the key, so a later
  // change to localKey would not reach the server.
  std::thread(serve::HttpServer, std::move(options)).detach();
}

}  // namespace app
