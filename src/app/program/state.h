#pragma once
// The process-wide objects, created once at start-up and living until the
// process ends.

#include <functional>
#include <memory>
#include <string>

#include "app/api/http_api.h"
#include "app/program/settings.h"
#include "app/config/app_config.h"
#include "app/core/core.h"
#include "app/core/updates.h"
#include "app/events/events.h"
#include "service/program/service.h"
#include "app/task/driver.h"
#include "app/websocket/socket.h"

namespace shell {
class Bridge;
class Context;
}  // namespace shell

namespace app {

struct State {
  // The local service, when no service address is set; it outlives every
  // object below that talks to it.
  std::unique_ptr<localservice::Service> localService;
  config::AppConfig appConfig;
  Settings settings;
  api::HttpApi httpApi;
  events::Events events;
  // The push channel; made by Init with the configured address.
  std::unique_ptr<websocket::Socket> socket;
  core::Core core;
  core::Update update;
  // This run's key for the loopback server's "/file" and callback routes;
  // the page learns it over the bridge (runtime.LocalFiles).
  std::string localKey;
  // The narration task driver and its queue.
  task::Driver driver{httpApi, events};
};

// Creates the application state and loads the current configuration; the
// service client starts with the sign-in token on file. With
// settings.localService it first starts the local service on a free
// loopback port and points the service client and push channel at it.
std::unique_ptr<State> Init(const Settings& settings = Settings());

// The start-up hook: hands the window context to every object and registers
// the backend's event listeners.
void Startup(State& state, shell::Context& context);

// The page-ready hook: connects the push channel when a sign-in token is on
// file and the channel is not connected.
void Ready(State& state);

// The loopback server's start-up task, on a thread of its own. isAppOrigin
// tells the application's own page from other web pages.
void StartLocalServer(State& state, std::function<bool(const std::string& origin)> isAppOrigin);

// Registers every bound object's methods on the bridge.
void BindAll(shell::Bridge& bridge, State& state);

// Registers runtime.LocalFiles() -> {"address": "http://127.0.0.1:PORT/file",
// "key": KEY}: where the page finds local files, and the key that every
// local file address must carry in its `key` parameter.
void BindLocalFiles(shell::Bridge& bridge, const State& state);

// The desktop-shortcut task: finishes a downloaded update of the updater,
// then creates the launcher when it is missing (only where there is a
// desktop to start a window from).
void CheckAndCreateDesktopShortcut(bool withShortcut);

}  // namespace app
