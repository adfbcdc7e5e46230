#pragma once
// The steps after a successful sign-in.

#include <chrono>
#include <string>

#include "app/api/user.h"
#include "common/base/result.h"

namespace handler {

// What a sign-in needs of the push channel (the Socket implements it).
class PushChannel {
 public:
  virtual ~PushChannel() = default;
  virtual void Disconnect(bool manual) = 0;
  virtual void StartConnect(const std::string& token) = 0;
};

// Closes the push channel without a reconnection, waits `pause` (1 s in the
// application), connects it under the new token, then writes the token file
// and returns the write's error.
base::Status LoginSuccess(PushChannel& channel, const std::string& token, const api::UserInfo& user,
                          std::chrono::milliseconds pause = std::chrono::seconds(1));

}  // namespace handler
