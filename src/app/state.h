#pragma once
// The process-wide objects, created once at start-up and living until the
// process ends.

#include <memory>

#include "api/http_api.h"
#include "app/settings.h"
#include "config/app_config.h"
#include "core/core.h"
#include "events/events.h"

namespace shell {
class Bridge;
class Context;
}  // namespace shell

namespace app {

struct State {
  config::AppConfig appConfig;
  Settings settings;
  api::HttpApi httpApi;
  events::Events events;
  core::Core core;
};

// Creates the application state and loads the current configuration; the
// service client starts with the sign-in token on file.
std::unique_ptr<State> Init(const Settings& settings = Settings());

// The start-up hook: hands the window context to every object and registers
// the backend's event listeners.
void Startup(State& state, shell::Context& context);

// Registers every bound object's methods on the bridge.
void BindAll(shell::Bridge& bridge, State& state);

// The desktop-shortcut task: creates the launcher when it is missing.
void CheckAndCreateDesktopShortcut();

}  // namespace app
