#pragma once
// Cloning a voice on the service from a short sample of the user's audio.
// The local voice library is not touched by cloning.

#include <string>

#include <nlohmann/json.hpp>

#include "app/api/http_api.h"
#include "common/base/result.h"

namespace core::voices {

// Accepted sample lengths in seconds, both ends included.
inline constexpr double kMinCloneSeconds = 8;
inline constexpr double kMaxCloneSeconds = 20;

// The envelope status of a successful clone; this operation does not use
// the service's usual success status.
inline constexpr int kCloneSuccess = 200;

// Checks the sample's length, sends it to the service in Base64 and returns
// the answer's `data` object (id, name, local_path, clone_file_name, ...).
base::Result<nlohmann::json> CloneVoice(api::HttpApi& httpApi, const std::string& path, const std::string& name);

}  // namespace core::voices
