/*
 * Sends a short audio sample to the service to make a cloned voice and hands back the data object
 * of the answer. The checks run from cheap to costly: empty arguments, then the length by ffprobe,
 * then reading and encoding the file, then the request. The first failure ends the call with its
 * own message.
 */
#include "app/core/voice_clone.h"

#include "app/core/core.h"
#include "app/duration/probe.h"
#include "common/util/base64.h"
#include "common/util/files.h"

namespace core {

namespace voices {

namespace {

constexpr const char* kClonePath = "/aigc/voice/clone";

base::Status CheckSampleLength(const std::string& path) {
  auto seconds = duration::GetVideoDuration(path);
  if (!seconds) return base::Fail("获取音频时长失败: {}", seconds.error().message);
  // The shown value is rounded; the test itself is not.
  if (*seconds < kMinCloneSeconds || *seconds > kMaxCloneSeconds) {
    // A sample of 7.96 s is refused although the message shows 8.0.
    return base::Fail("音频时长{:.1f}秒，必须在8-20秒之间", *seconds);
  }
  return {};
}

// The answer's data object, judged as the clone operation judges it.
base::Result<nlohmann::json> CloneData(const base::Result<api::response::Resp>& envelope) {
  if (!envelope) return base::Fail("调用克隆接口失败");
  // The service's own message is passed on only here, where an envelope did arrive with another
  // status.
  if (envelope->status != kCloneSuccess) return base::Fail("调用克隆接口失败: {}", envelope->msg);
  if (!envelope->data || envelope->data->is_null()) return base::Fail("克隆接口响应缺少data字段");
  if (!envelope->data->is_object()) {
    return base::Fail("解析克隆接口data字段失败: {} is not a JSON object", envelope->data->type_name());
  }
  return *envelope->data;
}

}  // namespace

base::Result<nlohmann::json> CloneVoice(api::HttpApi& httpApi, const std::string& path, const std::string& name) {
  if (path.empty()) return base::Fail("音频文件路径不能为空");
  if (name.empty()) return base::Fail("音色名称不能为空");
  if (auto length = CheckSampleLength(path); !length) return std::unexpected(length.error());

  auto sample = util::ReadFile(path);
  if (!sample) return base::Fail("读取音频文件失败: {}", sample.error().message);

  // JSON cannot carry raw bytes, so the audio travels as Base64, four characters for every three
  // bytes.
  const nlohmann::json request = {
      {"local_path", path},
      {"name", name},
      {"spk_audio_base64", util::Base64Encode(*sample)},
  };
  return CloneData(httpApi.XTPOST(kClonePath, request));
}

}  // namespace voices

base::Result<nlohmann::json> Core::CloneVoice(const std::string& path, const std::string& name) {
  // Attach must have set httpApi_ before this call.
  return voices::CloneVoice(*httpApi_, path, name);
}

}  // namespace core
