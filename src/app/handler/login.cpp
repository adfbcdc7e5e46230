#include "app/handler/login.h"

#include <thread>

#include "common/util/token.h"

namespace handler {

base::Status LoginSuccess(PushChannel& channel, const std::string& token, const api::UserInfo& /*user*/,
                          std::chrono::milliseconds pause) {
  channel.Disconnect(true);
  // Gives the service time to let go of the old connection.
  std::this_thread::sleep_for(pause);
  channel.StartConnect(token);
  return util::SetUserToken(token);
}

}  // namespace handler
