/*
 * Relays one outcome, to the page first and then to the service.
 */
#include "app/task/narrate_callback.h"

namespace task {

void NarrateCallback(api::HttpApi& httpApi, events::Events& events, int64_t id, const std::string& status,
                     const std::optional<std::string>& message, const std::optional<std::string>& path) {
  if (message) events.MsgEvent(*message);
  // A success with a message but no path shows the user two messages: its own, then this one.
  if (status == "SUCCESS" && !path) {
    events.MsgEvent(kSuccessWithoutPath);
    (void)httpApi.UpdateNarrateTaskStatus(id, "FAIL", kSuccessWithoutPath, std::nullopt);
    return;
  }
  (void)httpApi.UpdateNarrateTaskStatus(id, status, message, path);
}

}  // namespace task
