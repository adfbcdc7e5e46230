#pragma once
// The narration outcome relay: shows the outcome's message to the user and
// reports the outcome to the service. Used by the loopback callback route
// and by the narration assembly.

#include <cstdint>
#include <optional>
#include <string>

#include "app/api/http_api.h"
#include "app/events/events.h"

namespace task {

// The message shown when a clip is reported done without a save location.
inline constexpr const char* kSuccessWithoutPath = "解说视频剪辑成功，但未返回保存地址";

// A "SUCCESS" without a path is reported to the service as "FAIL" with
// kSuccessWithoutPath; anything else is reported unchanged. The report's
// own result is ignored.
void NarrateCallback(api::HttpApi& httpApi, events::Events& events, int64_t id, const std::string& status,
                     const std::optional<std::string>& message, const std::optional<std::string>& path);

}  // namespace task
