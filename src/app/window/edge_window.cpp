/*
 * Shows a page address in an Edge app window, or in the default browser when Edge is not found or
 * cannot be started. The opener looks for Edge anew on each call, then hands the run to a detached
 * thread. That thread stays with Edge until the window closes and only then calls onClosed.
 */
#include "app/window/edge_window.h"

#include <filesystem>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/base/env.h"
#include "common/base/path.h"
#include "common/platform/platform.h"

namespace window {

namespace {

// Where Edge's installer puts it: for every user, then for this user.
constexpr const char* kEdgeFolders[] = {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"};

void OpenInDefaultBrowser(const std::string& url, const std::string& why) {
  spdlog::warn("{}; the page opens in the default browser", why);
  if (auto opened = platform::OpenWebAddress(url); !opened) {
    spdlog::error("the page cannot be opened: {}; open {} by hand", opened.error().message, url);
  }
}

}  // namespace

std::string EdgeProgram() {
  for (const char* variable : kEdgeFolders) {
    auto folder = base::NonEmptyEnv(variable);
    if (!folder) continue;
    auto program = base::Utf8Path(*folder) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
    // With an error code an unreadable folder counts as "not here" and the next one is tried,
    // where the other overload would throw.
    std::error_code error;
    if (std::filesystem::is_regular_file(program, error)) return base::Utf8Text(program);
  }
  return "";
}

shell::BrowserShell::PageOpener AppWindowOpener(std::string profileDir, std::function<void()> onClosed) {
  return [profileDir = std::move(profileDir), onClosed = std::move(onClosed)](const std::string& url) {
    std::string edge = EdgeProgram();
    if (edge.empty()) return OpenInDefaultBrowser(url, "Microsoft Edge is not installed");
    // Captures copies, since the thread can outlive both this call and the opener.
    std::thread([edge, url, profileDir, onClosed] {
      // The run's job object ends Edge and every process it started when
      // this program ends, however it ends.
      platform::RunOptions options;
      options.keepErrors = false;
      // A profile folder of its own keeps Edge from passing the page to an Edge already running
      // and exiting at once, which would look like a closed window.
      auto ran = platform::RunProgram({edge, "--app=" + url, "--user-data-dir=" + profileDir, "--no-first-run",
                                       "--no-default-browser-check", "--window-size=1024,768"},
                                      options);
      if (!ran) return OpenInDefaultBrowser(url, "Microsoft Edge cannot be started: " + ran.error().message);
      spdlog::info("the app window has closed");
      onClosed();
    }).detach();
  };
}

}  // namespace window
