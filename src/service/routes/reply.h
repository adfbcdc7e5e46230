#pragma once
// What a route answers: the envelope every JSON path speaks (status 2
// success, 1 failure with a message for the user, 99 a missing or expired
// sign-in), or raw bytes for the few paths that answer with a file.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "service/http/server.h"

namespace localservice::routes {

constexpr int kSuccess = 2;
constexpr int kFailure = 1;
constexpr int kSignInNeeded = 99;
constexpr int kCaptchaNeeded = 66;
constexpr int kCloneSuccess = 200;

struct Reply {
  int status = kSuccess;
  std::string msg = "成功";
  std::optional<nlohmann::json> data;
  std::optional<nlohmann::json> list;
  std::optional<int64_t> total;
  std::optional<http::Response> raw;  // sent as it stands instead of an envelope

  static Reply Ok(std::string msg = "成功") { return Reply{kSuccess, std::move(msg), {}, {}, {}, {}}; }
  static Reply Data(nlohmann::json data, std::string msg = "成功") {
    return Reply{kSuccess, std::move(msg), std::move(data), {}, {}, {}};
  }
  static Reply List(nlohmann::json list, int64_t total) {
    return Reply{kSuccess, "成功", {}, std::move(list), total, {}};
  }
  static Reply Fail(std::string msg) { return Reply{kFailure, std::move(msg), {}, {}, {}, {}}; }
  static Reply Fail(const base::Error& error) { return Fail(error.message); }
};

// The envelope's JSON: status and msg always, the others when present.
nlohmann::json Envelope(const Reply& reply);

}  // namespace localservice::routes
