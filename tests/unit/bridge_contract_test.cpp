// The bridge table: every method the page may call on the four bound objects.
// A method of the table that is not bound yet must be listed in kStillToCome,
// so the gap stays visible and shrinks as the subsystems land.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/state.h"
#include "shell/bridge.h"

namespace {

const std::set<std::string> kTable = {
    "config.AppConfig.GetConfig", "config.AppConfig.SaveConfig", "config.AppConfig.SaveTheme",
    "config.AppConfig.GetVersion", "config.AppConfig.GetAppName", "config.AppConfig.LogErrToFile",
    "config.AppConfig.ClearTemp", "config.AppConfig.GetClipConfigs", "config.AppConfig.SaveClipConfigs",

    "system.Update.CheckUpdate",

    "api.HttpApi.POST", "api.HttpApi.GET", "api.HttpApi.PUT", "api.HttpApi.XTPOST", "api.HttpApi.XTPOSTRaw",
    "api.HttpApi.GenWithMeta", "api.HttpApi.GetCfUrl", "api.HttpApi.GetNarrateTask", "api.HttpApi.ParseVideo",
    "api.HttpApi.RequestUploadToken", "api.HttpApi.UpdateNarrateTaskStatus", "api.HttpApi.UpdateVideoMaterial",
    "api.HttpApi.UpdateVoicePath",

    "core.Core.Login", "core.Core.CheckLogin", "core.Core.GetUserInfo", "core.Core.ParseVideo",
    "core.Core.MergeVideos", "core.Core.DetectGPUAcceleration", "core.Core.BlurSubtitle", "core.Core.ExtractAudio",
    "core.Core.MergeAudio", "core.Core.GenerateKeyFrame", "core.Core.GetKeyFrameList", "core.Core.AddNarrateTask",
    "core.Core.GetNarrateTaskQueueCount", "core.Core.GetNarrateTaskRunningCount", "core.Core.InitNarrateTaskQueue",
    "core.Core.CloneVoice", "core.Core.SaveVoice", "core.Core.GetSavedVoices", "core.Core.DeleteSavedVoice",
    "core.Core.DownloadAndInstallFont", "core.Core.InstallAppxPackage", "core.Core.RunUpdateProgram",
    "core.Core.OpenFilePath", "core.Core.OpenFile", "core.Core.CopyFileToDesktop", "core.Core.DeleteFile",
    "core.Core.OpenFileDialog", "core.Core.OpenMultipleFilesDialog", "core.Core.ShowMessage", "core.Core.ReadFile",
};

// Bound as their subsystems are built.
const std::set<std::string> kStillToCome = {
};

TEST(BridgeContract, BindsExactlyTheTableLessWhatIsStillToCome) {
  app::State state;
  shell::Bridge bridge;
  app::BindAll(bridge, state);
  auto names = bridge.Names();
  std::set<std::string> bound(names.begin(), names.end());

  for (const auto& name : bound) EXPECT_TRUE(kTable.contains(name)) << name << " is not in the bridge table";
  for (const auto& name : kTable) {
    EXPECT_NE(bound.contains(name), kStillToCome.contains(name))
        << name << (bound.contains(name) ? " is bound: take it off the list still to come" : " is not bound");
  }
}

}  // namespace
