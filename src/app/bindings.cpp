// The bridge table: every method the page can call on the bound objects.
// The Start methods take the window context, which cannot cross the bridge;
// start-up sets the contexts directly instead.

#include "app/state.h"
#include "shell/bridge.h"

namespace app {

namespace {

// Registers each method under its full name, such as "config.AppConfig.GetConfig", which is the
// name the page has to use. The lambdas hold appConfig by reference, so it must outlive the
// bridge's use of them; prefix is only needed while the names are built.
void BindAppConfig(shell::Bridge& bridge, config::AppConfig& appConfig) {
  const std::string prefix = "config.AppConfig.";
  bridge.Bind(prefix + "GetConfig", [&appConfig] { return appConfig.GetConfig(); });
  bridge.Bind(prefix + "SaveConfig", [&appConfig](config::Config value) { return appConfig.SaveConfig(value); });
  bridge.Bind(prefix + "SaveTheme", [&appConfig](std::string theme) { return appConfig.SaveTheme(theme); });
  bridge.Bind(prefix + "GetVersion", [&appConfig] { return appConfig.GetVersion(); });
  bridge.Bind(prefix + "GetAppName", [&appConfig] { return appConfig.GetAppName(); });
  // This lambda returns nothing, so the page gets no result from the logging call.
  bridge.Bind(prefix + "LogErrToFile", [&appConfig](std::string text) { appConfig.LogErrToFile(text); });
  bridge.Bind(prefix + "ClearTemp", [&appConfig](std::string name) { return appConfig.ClearTemp(name); });
  bridge.Bind(prefix + "GetClipConfigs", [&appConfig] { return appConfig.GetClipConfigs(); });
  bridge.Bind(prefix + "SaveClipConfigs", [&appConfig](std::string text) { return appConfig.SaveClipConfigs(text); });
}

// Follows the same scheme under "core.Core.", with the same lifetime rule for core. The dialog
// calls take their settings as one DialogOptions value, the others plain strings. DeleteFile's
// lambda returns nothing, unlike its neighbours.
void BindCore(shell::Bridge& bridge, core::Core& core) {
  const std::string prefix = "core.Core.";
  bridge.Bind(prefix + "OpenFilePath", [&core](std::string path) { return core.OpenFilePath(path); });
  bridge.Bind(prefix + "OpenFile", [&core](std::string path) { return core.OpenFile(path); });
  bridge.Bind(prefix + "CopyFileToDesktop", [&core](std::string path) { return core.CopyFileToDesktop(path); });
  bridge.Bind(prefix + "DeleteFile", [&core](std::string path) { core.DeleteFile(path); });
  bridge.Bind(prefix + "OpenFileDialog",
              [&core](shell::DialogOptions options) { return core.OpenFileDialog(options); });
  bridge.Bind(prefix + "OpenMultipleFilesDialog",
              [&core](shell::DialogOptions options) { return core.OpenMultipleFilesDialog(options); });
  bridge.Bind(prefix + "ShowMessage",
              [&core](std::string title, std::string message) { return core.ShowMessage(title, message); });
  bridge.Bind(prefix + "ReadFile", [&core](std::string path) { return core.ReadFile(path); });
}

}  // namespace

// Binds the objects that live inside state, so state must stay alive and in place for as long as
// the page can call. Another object needs its own Bind function and a call here.
void BindAll(shell::Bridge& bridge, State& state) {
  BindAppConfig(bridge, state.appConfig);
  BindCore(bridge, state.core);
}

}  // namespace app
