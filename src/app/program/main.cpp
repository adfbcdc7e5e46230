// Zentacut: narrated short videos from films, series and short dramas.
//
// Start-up order: application state, side tasks, bound objects, then the
// window (or browser mode), which blocks until the window is closed.

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/program/options.h"
#include "app/program/state.h"
#include "app/shell/bridge.h"
#include "app/shell/browser_shell.h"
#include "app/shell/context.h"
#include "app/shell/runtime.h"
#include "common/util/log.h"
#include "common/util/paths.h"
#ifdef _WIN32
#include "app/window/edge_window.h"
#else
#include "app/program/window_loader.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: zentacut [--browser] [--port N] [--test-hooks] [--service-url URL] [--ws-url URL] [--local-port N]";

#ifdef _WIN32
// Browser mode, or browser mode's page in an app window of Edge, which
// ends the program when it closes.
base::Result<std::unique_ptr<shell::Shell>> MakeShell(const app::Options& options) {
  if (options.browser) {
    return std::unique_ptr<shell::Shell>(std::make_unique<shell::BrowserShell>(options.port, std::cout));
  }
  auto profile = util::GetOutputDir(0, "edge-profile", "");
  if (!profile) return base::Fail(profile.error());
  auto browser = std::make_unique<shell::BrowserShell>(options.port, std::cout);
  browser->OpenPageWith(window::AppWindowOpener(*profile, [shell = browser.get()] { shell->Quit(); }));
  return std::unique_ptr<shell::Shell>(std::move(browser));
}
#else
// Browser mode, or the desktop window, whose module is loaded only here.
base::Result<std::unique_ptr<shell::Shell>> MakeShell(const app::Options& options) {
  if (options.browser || app::NoDisplay()) {
    return std::unique_ptr<shell::Shell>(std::make_unique<shell::BrowserShell>(options.port, std::cout));
  }
  return app::LoadWindow();
}
#endif

// True for the origins of the application's own page: the window's own
// scheme, or the browser-mode server. Read at each request, since the
// browser-mode port is chosen when the shell runs.
std::function<bool(const std::string&)> AppOrigins(shell::Shell& window) {
  return [&window](const std::string& origin) {
    if (origin == "zentacut://app") return true;
    auto* browser = dynamic_cast<shell::BrowserShell*>(&window);
    if (!browser) return false;
    std::string port = std::to_string(browser->Port());
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
  };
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
  // The window is made before any thread starts (it may still set the
  // environment). The process-wide objects live until the process ends: a
  // narration task may still be running when the window closes, and the end
  // of the process is what stops it.
  auto made = MakeShell(options);
  app::State* state = app::Init(*read).release();
  if (!made) {
    state->appConfig.LogErrToFile(made.error().message);
    std::cerr << made.error().message << std::endl;
    return 1;
  }
  std::unique_ptr<shell::Shell> window = std::move(*made);
  shell::Context context(*window);
  app::StartLocalServer(*state, AppOrigins(*window));

  std::thread(app::CheckAndCreateDesktopShortcut, window->Kind() == "gtk").detach();

  shell::Bridge bridge;
  app::BindAll(bridge, *state);
  app::BindLocalFiles(bridge, *state);
  shell::RegisterWindowOperations(bridge, *window);
  if (window->Kind() == "browser") shell::RegisterFileListing(bridge);
  if (options.testHooks) BindTestHooks(bridge, context);

  auto current = config::Current();
  shell::WindowSettings settings;
  settings.width = current->width;
  settings.height = current->height;
  settings.onStartup = [&] { app::Startup(*state, context); };
  settings.onPageReady = [&] { app::Ready(*state); };

  auto ran = window->Run(settings, bridge);
  // A submission does not outlive the window: its FFmpeg runs and uploads
  // stop and its files go before the process ends.
  state->core.Shutdown();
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
