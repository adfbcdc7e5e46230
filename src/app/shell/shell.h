#pragma once
// The window as the backend sees it. Two implementations: the GTK/WebKit
// desktop window (window/) and the loopback browser mode (browser_shell).
// Bridge calls and events travel through the shell; the backend never knows
// which one shows the page.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace shell {

class Bridge;

// One filter of a file dialog: a display name and patterns like "*.mp3;*.wav".
struct FileFilter {
  std::string displayName;
  std::string pattern;
};

// Options of the open-file dialogs; every field may be left out by the page.
struct DialogOptions {
  std::string title;
  std::string defaultDirectory;
  std::string defaultFilename;
  std::vector<FileFilter> filters;
  bool showHiddenFiles = false;
  bool canCreateDirectories = false;
  bool resolvesAliases = false;
  bool treatPackagesAsDirectories = false;
};

void from_json(const nlohmann::json& j, FileFilter& filter);
void from_json(const nlohmann::json& j, DialogOptions& options);

// What start-up hands to the shell before running it.
struct WindowSettings {
  std::string title = "Zentacut";
  int width = 0;   // below 1 means the default of 1024
  int height = 0;  // below 1 means the default of 768
  int minWidth = 1024;
  int minHeight = 768;
  // Called once, before the page loads, when the window exists.
  std::function<void()> onStartup;
  // Called (on a task of its own) each time the page has finished loading.
  std::function<void()> onPageReady;
};

// The size the window opens at: the configured size, raised to the minimum;
// a value below 1 takes the default (which equals the minimum).
int InitialExtent(int configured, int minimum);

class Shell {
 public:
  virtual ~Shell() = default;

  // Shows the page and blocks for the life of the window.
  virtual base::Status Run(const WindowSettings& settings, Bridge& bridge) = 0;

  // Delivers one event to the page listeners, in the order emitted by one caller.
  virtual void EmitToPage(const std::string& name, const nlohmann::json& data) = 0;

  // File dialogs owned by the window; a cancelled dialog gives "" or {}.
  virtual base::Result<std::string> OpenFileDialog(const DialogOptions& options) = 0;
  virtual base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const DialogOptions& options) = 0;

  // "gtk" or "browser": the one thing the page may learn about its shell.
  virtual std::string Kind() const = 0;

  // Window operations the page and the backend may ask for.
  virtual void SetSize(int width, int height) = 0;
  virtual void Minimise() = 0;
  virtual void Maximise() = 0;
  virtual void Restore() = 0;
  virtual bool IsMaximised() = 0;
  // Starts moving the window with the mouse button that is down now.
  virtual void StartDrag() = 0;
  virtual void Quit() = 0;
  virtual void Reload() = 0;
  virtual void OpenURL(const std::string& url) = 0;
};

}  // namespace shell
