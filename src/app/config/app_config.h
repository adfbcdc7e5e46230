#pragma once
// AppConfig: the settings file, the saved clip presets, the application's name
// and version, the error log file and the emptying of working folders. Bound
// to the page; every text result is empty on success and the error's text
// otherwise.
//
// Files, relative to the working folder: ql/config.yaml (settings),
// ql/clip_configs.json (presets, kept exactly as the page saved them) and
// error.log (appended to as given).

#include <atomic>
#include <mutex>
#include <string>

#include "common/base/result.h"
#include "app/config/config.h"
#include "app/config/current.h"  // SaveConfig replaces the current configuration

namespace shell {
class Context;
}

namespace config {

class AppConfig {
 public:
  // The record freshly read from the settings file; a missing or unreadable
  // file gives the zero record. Takes no lock and leaves the current
  // configuration alone.
  Config GetConfig() const;

  // Writes the record to the settings file and makes it the current configuration.
  std::string SaveConfig(const Config& config);

  // Rewrites the settings file with a new theme; the current configuration stays.
  std::string SaveTheme(const std::string& theme);

  std::string GetVersion() const { return "2.2.6"; }
  std::string GetAppName() const { return "Zentacut"; }

  // Appends the text unchanged to error.log; failures are only logged.
  void LogErrToFile(const std::string& text) const;

  // Empties the working-folder sub-folder `name` ("temp" or "output"): removes
  // it with everything in it and creates it again.
  base::Status ClearTemp(const std::string& name) const;

  // The presets document, or {"configs":[]} when there is none to read.
  std::string GetClipConfigs();

  // Stores the document exactly as given, after checking that it is a JSON
  // object whose "configs" is a list of objects.
  std::string SaveClipConfigs(const std::string& text);

  // Keeps the window context.
  void Start(shell::Context* context) { context_.store(context); }

 private:
  base::Status WriteSettings(const Config& config);

  // Serialises SaveConfig, SaveTheme, GetClipConfigs and SaveClipConfigs, so
  // that two saves never interleave their reads and writes of the files.
  std::mutex mu;
  std::atomic<shell::Context*> context_{nullptr};
};

}  // namespace config
