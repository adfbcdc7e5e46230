// Zentacut: narrated short videos from films, series and short dramas.
//
// Start-up order: application state, side tasks, bound objects, then the
// window (or browser mode), which blocks until the window is closed.

#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/options.h"
#include "app/state.h"
#include "shell/bridge.h"
#include "shell/browser_shell.h"
#include "shell/context.h"
#include "shell/gtk_shell.h"
#include "shell/runtime.h"
#include "util/log.h"

namespace {

constexpr const char* kUsage =
    "usage: zentacut [--browser] [--port N] [--test-hooks] [--service-url URL] [--ws-url URL] [--local-port N]";

std::unique_ptr<shell::Shell> MakeShell(const app::Options& options) {
  if (options.browser || app::NoDisplay()) return std::make_unique<shell::BrowserShell>(options.port, std::cout);
  return std::make_unique<shell::GtkShell>();
}

// Bridge methods that let tests make the backend emit events of their choice.
void BindTestHooks(shell::Bridge& bridge, shell::Context& context) {
  bridge.Bind("debug.Events.Emit", [&context](std::string name, nlohmann::json data) { context.Emit(name, data); });
}

int Run(const app::Options& options) {
  auto read = app::ReadSettings(options.settings);
  if (!read) {
    std::cerr << read.error().message << std::endl;
    return 2;
  }
  auto state = app::Init(*read);
  auto window = MakeShell(options);
  shell::Context context(*window);

  // A launcher is only useful where there is a desktop to start a window from.
  if (window->Kind() == "gtk") std::thread(app::CheckAndCreateDesktopShortcut).detach();

  shell::Bridge bridge;
  app::BindAll(bridge, *state);
  shell::RegisterWindowOperations(bridge, *window);
  if (window->Kind() == "browser") shell::RegisterFileListing(bridge);
  if (options.testHooks) BindTestHooks(bridge, context);

  auto current = config::Current();
  shell::WindowSettings settings;
  settings.width = current->width;
  settings.height = current->height;
  settings.onStartup = [&] { app::Startup(*state, context); };

  auto ran = window->Run(settings, bridge);
  if (!ran) {
    state->appConfig.LogErrToFile(ran.error().message);
    std::cerr << ran.error().message << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  util::InitLogging();
  auto options = app::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << options.error().message << "\n" << kUsage << std::endl;
    return 2;
  }
  spdlog::info("Zentacut 2.2.6 starting");
  return Run(*options);
}
