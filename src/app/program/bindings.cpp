// The bridge table: every method the page can call on the bound objects.
// The Start methods take the window context, which cannot cross the bridge;
// start-up sets the contexts directly instead.

#include "app/program/state.h"
#include "app/shell/bridge.h"

namespace app {

namespace {

// Each lambda keeps a reference to appConfig and is called after this function has returned, so
// appConfig must outlive the bridge; the other Bind functions here need the same of their objects.
// The bound string is the exact name the page calls: renaming the C++ method leaves it alone,
// while changing the string breaks the page's call.
void BindAppConfig(shell::Bridge& bridge, config::AppConfig& appConfig) {
  const std::string prefix = "config.AppConfig.";
  bridge.Bind(prefix + "GetConfig", [&appConfig] { return appConfig.GetConfig(); });
  bridge.Bind(prefix + "SaveConfig", [&appConfig](config::Config value) { return appConfig.SaveConfig(value); });
  bridge.Bind(prefix + "SaveTheme", [&appConfig](std::string theme) { return appConfig.SaveTheme(theme); });
  bridge.Bind(prefix + "GetVersion", [&appConfig] { return appConfig.GetVersion(); });
  bridge.Bind(prefix + "GetAppName", [&appConfig] { return appConfig.GetAppName(); });
  // The lambda returns nothing, so the page cannot tell from this call whether the text was
  // logged; DeleteFile below is bound the same way.
  bridge.Bind(prefix + "LogErrToFile", [&appConfig](std::string text) { appConfig.LogErrToFile(text); });
  bridge.Bind(prefix + "ClearTemp", [&appConfig](std::string name) { return appConfig.ClearTemp(name); });
  bridge.Bind(prefix + "GetClipConfigs", [&appConfig] { return appConfig.GetClipConfigs(); });
  bridge.Bind(prefix + "SaveClipConfigs", [&appConfig](std::string text) { return appConfig.SaveClipConfigs(text); });
}

void BindUpdate(shell::Bridge& bridge, core::Update& update) {
  bridge.Bind("system.Update.CheckUpdate", [&update] { return update.CheckUpdate(); });
}

// BindCore, BindSession and BindNarrateQueue all register under "core.Core.", so the page sees one
// object although the queue methods run on the driver. A method added to one of them needs a name
// the other two do not use.
void BindCore(shell::Bridge& bridge, core::Core& core) {
  const std::string prefix = "core.Core.";
  bridge.Bind(prefix + "OpenFilePath", [&core](std::string path) { return core.OpenFilePath(path); });
  bridge.Bind(prefix + "OpenFile", [&core](std::string path) { return core.OpenFile(path); });
  bridge.Bind(prefix + "CopyFileToDesktop", [&core](std::string path) { return core.CopyFileToDesktop(path); });
  bridge.Bind(prefix + "FileSize", [&core](std::string path) { return core.FileSize(path); });
  bridge.Bind(prefix + "DeleteFile", [&core](std::string path) { core.DeleteFile(path); });
  bridge.Bind(prefix + "OpenFileDialog",
              [&core](shell::DialogOptions options) { return core.OpenFileDialog(options); });
  bridge.Bind(prefix + "OpenMultipleFilesDialog",
              [&core](shell::DialogOptions options) { return core.OpenMultipleFilesDialog(options); });
  bridge.Bind(prefix + "ShowMessage",
              [&core](std::string title, std::string message) { return core.ShowMessage(title, message); });
  bridge.Bind(prefix + "ReadFile", [&core](std::string path) { return core.ReadFile(path); });
  bridge.Bind(prefix + "ParseVideo", [&core](int64_t id, std::string path, std::string parsedata) {
    return core.ParseVideo(id, path, parsedata);
  });
  bridge.Bind(prefix + "MergeVideos", [&core](std::vector<std::string> paths) { return core.MergeVideos(paths); });
  bridge.Bind(prefix + "DetectGPUAcceleration", [&core] { return core.DetectGPUAcceleration(); });
  bridge.Bind(prefix + "BlurSubtitle", [&core](std::string path, int64_t top, int64_t height) {
    return core.BlurSubtitle(path, top, height);
  });
  bridge.Bind(prefix + "ExtractAudio", [&core](std::string path, double start, double duration) {
    return core.ExtractAudio(path, start, duration);
  });
  bridge.Bind(prefix + "MergeAudio", [&core](std::vector<std::string> paths) { return core.MergeAudio(paths); });
  bridge.Bind(prefix + "GenerateKeyFrame",
              [&core](int64_t id, std::string path) { return core.GenerateKeyFrame(id, path); });
  bridge.Bind(prefix + "GetKeyFrameList", [&core](int64_t id) { return core.GetKeyFrameList(id); });
  bridge.Bind(prefix + "SaveVoice", [&core](std::string path, std::string name) { return core.SaveVoice(path, name); });
  bridge.Bind(prefix + "GetSavedVoices", [&core] { return core.GetSavedVoices(); });
  bridge.Bind(prefix + "DeleteSavedVoice", [&core](std::string id) { return core.DeleteSavedVoice(id); });
  bridge.Bind(prefix + "CloneVoice", [&core](std::string path, std::string name) { return core.CloneVoice(path, name); });
  bridge.Bind(prefix + "DownloadAndInstallFont", [&core](std::string name, std::string url, bool install) {
    return core.DownloadAndInstallFont(name, url, install);
  });
  bridge.Bind(prefix + "RunUpdateProgram", [&core](std::string files) { return core.RunUpdateProgram(files); });
  bridge.Bind(prefix + "InstallAppxPackage", [&core](std::string path) { return core.InstallAppxPackage(path); });
}

// The page signs out through a plain POST of this path.
constexpr const char* kSignOutPath = "/aigc/user/logout";

// Methods that take a context are bound without it: a page call cannot be
// cancelled. A sign-out that the service accepted also ends the user's
// running submission.
void BindHttpApi(shell::Bridge& bridge, api::HttpApi& httpApi, core::Core& core) {
  const std::string prefix = "api.HttpApi.";
  // The page gets the service's answer unchanged, sign-out or not. SignedOut runs after the
  // service has replied and before the answer goes back, so a refused sign-out leaves the
  // submission alone. The other request bindings do not look for the sign-out path.
  bridge.Bind(prefix + "POST", [&httpApi, &core](std::string path, nlohmann::json body) {
    nlohmann::json answer = httpApi.POST(path, body);
    // The order of these tests matters. Since answer is not const, answer["status"] would insert a
    // null entry if the key were missing and would throw on an array or a text; is_object and
    // contains rule out both first. The path must match in full, so one with a query string does
    // not count.
    bool signedOut = path == kSignOutPath && answer.is_object() && answer.contains("status") &&
                     answer["status"] == api::response::kSuccess;
    if (signedOut) core.SignedOut();
    return answer;
  });
  bridge.Bind(prefix + "GET", [&httpApi](std::string path) { return httpApi.GET(path); });
  bridge.Bind(prefix + "PUT", [&httpApi](std::string path, nlohmann::json body) { return httpApi.PUT(path, body); });
  bridge.Bind(prefix + "XTPOST",
              [&httpApi](std::string path, nlohmann::json body) { return httpApi.XTPOST(path, body); });
  // The return type is spelled out because the lambda returns an unexpected error in one place and
  // a byte buffer in the other, which a deduced type would not accept.
  bridge.Bind(prefix + "XTPOSTRaw", [&httpApi](std::string path, nlohmann::json body) -> base::Result<shell::Bytes> {
    // A default-made stop token has no stop source behind it, so it never requests a stop.
    auto bytes = httpApi.XTPOSTRaw(std::stop_token(), path, body);
    if (!bytes) return std::unexpected(bytes.error());
    return shell::Bytes(bytes->begin(), bytes->end());
  });
  bridge.Bind(prefix + "GenWithMeta", [&httpApi](nlohmann::json id, int64_t segmentId,
                                                 nlohmann::json cloneName) -> base::Result<api::VoiceResponse> {
    // Both type checks come before the request, so a wrong argument costs no call to the service.
    // An id of 7 passes; 7.5 and 7.0 are held as floating point and refused, where a plain
    // conversion would cut 7.5 down to 7.
    if (!id.is_null() && !id.is_number_integer()) return base::Fail("GenWithMeta: id must be an integer or null");
    if (!cloneName.is_null() && !cloneName.is_string()) {
      return base::Fail("GenWithMeta: clone name must be a text or null");
    }
    std::optional<int64_t> voiceId;
    // Null leaves the optional empty, which keeps a missing id apart from an id of 0. Likewise an
    // empty clone name stays a present text.
    if (!id.is_null()) voiceId = id.get<int64_t>();
    std::optional<std::string> clone;
    if (!cloneName.is_null()) clone = cloneName.get<std::string>();
    return httpApi.GenWithMeta(std::stop_token(), voiceId, segmentId, clone);
  });
  bridge.Bind(prefix + "GetCfUrl", [&httpApi](bool openProxy) { return httpApi.GetCfUrl(openProxy); });
  bridge.Bind(prefix + "GetNarrateTask", [&httpApi](int64_t id) { return httpApi.GetNarrateTask(id); });
  bridge.Bind(prefix + "ParseVideo", [&httpApi](api::requst::ParseVideo record) { return httpApi.ParseVideo(record); });
  bridge.Bind(prefix + "RequestUploadToken",
              [&httpApi](api::requst::UploadTokenRequest record) { return httpApi.RequestUploadToken(record); });
  bridge.Bind(prefix + "UpdateNarrateTaskStatus", [&httpApi](int64_t id, std::string status, nlohmann::json message,
                                                             nlohmann::json path) -> base::Status {
    // Both values are checked before either is converted, so one wrong type means no update is
    // sent. The helper below relies on this, because reading a number or an object as a string
    // throws.
    if ((!message.is_null() && !message.is_string()) || (!path.is_null() && !path.is_string())) {
      return base::Fail("UpdateNarrateTaskStatus: message and path must be texts or null");
    }
    auto text = [](const nlohmann::json& value) {
      return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    };
    return httpApi.UpdateNarrateTaskStatus(id, status, text(message), text(path));
  });
  bridge.Bind(prefix + "UpdateVideoMaterial",
              [&httpApi](api::requst::UpdateNarrateVideo record) { return httpApi.UpdateVideoMaterial(record); });
  bridge.Bind(prefix + "UpdateVoicePath",
              [&httpApi](api::requst::UpdateNarrateSpeechRequest record) { return httpApi.UpdateVoicePath(record); });
}

void BindSession(shell::Bridge& bridge, core::Core& core) {
  const std::string prefix = "core.Core.";
  // Signing out has no method here: the page posts to the sign-out path, and the POST binding
  // tells core about it.
  bridge.Bind(prefix + "Login",
              [&core](std::string account, std::string password) { return core.Login(account, password); });
  bridge.Bind(prefix + "CheckLogin", [&core] { return core.CheckLogin(); });
  bridge.Bind(prefix + "GetUserInfo", [&core] { return core.GetUserInfo(); });
}

// The narration task queue, as Core methods.
void BindNarrateQueue(shell::Bridge& bridge, task::Driver& driver) {
  const std::string prefix = "core.Core.";
  bridge.Bind(prefix + "AddNarrateTask", [&driver](nlohmann::json info) { return driver.AddNarrateTask(info); });
  bridge.Bind(prefix + "GetNarrateTaskQueueCount", [&driver] { return driver.GetNarrateTaskQueueCount(); });
  bridge.Bind(prefix + "GetNarrateTaskRunningCount", [&driver] { return driver.GetNarrateTaskRunningCount(); });
  // Core's InitNarrateTaskQueue does nothing: the queue is created on first
  // use by the driver's own initNarrateTaskQueue.
  bridge.Bind(prefix + "InitNarrateTaskQueue", [] {});
}

}  // namespace

// What the page needs to know of the settings: the loopback file server's
// port and the maker's pages it links to.
void BindPageSettings(shell::Bridge& bridge, const Settings& settings) {
  // The settings are read and the links resolved on each call, so the page sees the values of that
  // moment, not those at binding time.
  bridge.Bind("app.Page.Settings", [&settings] {
    auto links = ResolvePageLinks(settings);
    return nlohmann::json{{"localPort", settings.localPort},
                          {"websiteUrl", links.website},
                          {"supportQrUrl", links.supportQr},
                          {"showcaseUrl", links.showcase}};
  });
}

// Hands out references to members of state, so state must outlive the bridge. BindHttpApi also
// gets core, which it needs to end a submission on sign-out. BindLocalFiles is not included, so
// start-up has to call it separately.
void BindAll(shell::Bridge& bridge, State& state) {
  BindPageSettings(bridge, state.settings);
  BindAppConfig(bridge, state.appConfig);
  BindUpdate(bridge, state.update);
  BindCore(bridge, state.core);
  BindHttpApi(bridge, state.httpApi, state.core);
  BindSession(bridge, state.core);
  BindNarrateQueue(bridge, state.driver);
}

void BindLocalFiles(shell::Bridge& bridge, const State& state) {
  bridge.Bind("runtime.LocalFiles", [&state] {
    // Port and key are read when the page asks. A local port of 9000 gives an address ending in
    // ":9000/file"; the key is returned beside it and is not part of the address.
    std::string address = "http://127.0.0.1:" + std::to_string(state.settings.localPort) + "/file";
    return nlohmann::json{{"address", address}, {"key", state.localKey}};
  });
}

}  // namespace app
