#pragma once
// The desktop window: a frameless, resizable GTK 3 window holding a WebKitGTK
// web view that shows the embedded page from zentacut://app/.
//
// What the page sees:
//   window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({name, args}))
//     resolves with a JSON text: {"result": value} or {"error": "text"}.
//   The shell calls window.__zentacut.dispatch(name, data) for every event,
//   when the page has defined it.
//   A press on a drag region is followed by a runtime.Window.StartDrag call.
//
// Every method may be called from any thread; GTK work is handed to the main
// thread, and nothing waits on the main thread for a bridge call.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page/assets.h"
#include "app/shell/shell.h"
#include "app/window/gtk_main_thread.h"

namespace window {

struct Session;

class GtkShell : public shell::Shell {
 public:
  // Finds a page file by its path, such as "/index.html".
  using PageSource = std::function<std::optional<page::Asset>(std::string_view path)>;

  // Shows the page embedded in the executable.
  GtkShell();
  // Shows the page that `page` serves (tests give their own page).
  explicit GtkShell(PageSource page);
  ~GtkShell() override;

  // Fails when there is no display or the web view cannot be created;
  // otherwise returns when the window is closed or Quit is called.
  base::Status Run(const shell::WindowSettings& settings, shell::Bridge& bridge) override;

  void EmitToPage(const std::string& name, const nlohmann::json& data) override;
  base::Result<std::string> OpenFileDialog(const shell::DialogOptions& options) override;
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const shell::DialogOptions& options) override;
  std::string Kind() const override { return "gtk"; }

  void SetSize(int width, int height) override;
  void Minimise() override;
  void Maximise() override;
  void Restore() override;
  bool IsMaximised() override;
  void StartDrag() override;
  void Quit() override;
  void Reload() override;
  void OpenURL(const std::string& url) override;

 private:
  // Runs `task` on the main thread while the window exists; dropped otherwise.
  void OnWindow(std::function<void(Session&)> task);
  base::Result<std::vector<std::string>> AskForFiles(const shell::DialogOptions& options, bool multiple);

  PageSource page_;
  MainThread main_;
  // The window of the running loop; created, used and destroyed on the main thread only.
  std::unique_ptr<Session> session_;
};

}  // namespace window
