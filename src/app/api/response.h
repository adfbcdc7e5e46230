#pragma once
// The service's reply envelope, and the result record the backend returns
// to the page where it decides the outcome itself.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace api {

namespace response {

// Envelope status values.
inline constexpr int kSuccess = 2;
inline constexpr int kSignInLost = 99;

// Every JSON reply of the service. `data` and `list` are kept as JSON
// values and handed on without being decoded into records.
struct Resp {
  int status = 0;
  std::string msg;
  std::optional<nlohmann::json> data;  // left out when absent
  std::optional<int64_t> id;           // left out when absent
  std::optional<int64_t> total;        // left out when absent
  std::optional<nlohmann::json> list;  // left out when absent
};
void to_json(nlohmann::json& j, const Resp& resp);
void from_json(const nlohmann::json& j, Resp& resp);

// Decodes a reply body into an envelope; anything but a JSON object fails
// with the decoder's words.
base::Result<Resp> DecodeEnvelope(const std::string& body);

}  // namespace response

namespace types {

inline constexpr int kFailure = 1;
inline constexpr int kSuccess = 2;

struct Resp {
  std::string msg;
  int status = 0;
  std::optional<nlohmann::json> data;  // left out when absent
};
void to_json(nlohmann::json& j, const Resp& resp);

}  // namespace types

}  // namespace api
