#include <spdlog/spdlog.h>

#include "app/voice/voice.h"

namespace voice {

base::Status Compound(std::stop_token stop, api::HttpApi& httpApi, const api::UserInfo* user,
                      types::ClipNarrate& bundle) {
  if (user == nullptr) return base::Fail("用户信息不存在，请先登录");
  const types::NarrateTask task = bundle.Task;
  if (auto generated = GenerateHttpApiGen(stop, httpApi, bundle.Segment, bundle.Voice, task); !generated) {
    // The user sees the service's refusals as a quota question; the cause stays in the log.
    spdlog::error("生成语音失败: {}", generated.error().message);
    return base::Fail("请检查额度是否足够");
  }
  return UpdateVoice(httpApi, task.ID, bundle.Segment);
}

}  // namespace voice
