#pragma once
// The service's settings file, DATA/settings.json: a JSON object that the
// operator edits by hand (chat models, the upload cap).

#include <string>

#include <nlohmann/json.hpp>

namespace localservice::store {

// The settings object; empty when the file is missing, and empty with a
// warning in the log when it is not a JSON object.
nlohmann::json ReadSettings(const std::string& dataDir);

}  // namespace localservice::store
