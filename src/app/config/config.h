#pragma once
// The user's settings record, as the page and the settings file know it.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace config {

struct Config {
  int width = 0;          // initial window width
  int height = 0;         // initial window height
  std::string theme;      // interface theme, "dark" or "light"
  std::string modelname;  // stored and returned only
  bool gpuup = false;     // use the GPU video encoder
  std::string cv;         // name of the detected GPU video encoder
  bool openproxy = false; // stored and returned only
  int concurrency = 0;    // narration tasks at once, read when the queue is set up

  bool operator==(const Config&) const = default;
};

// The video encoder of every encoding operation: `cv` when `gpuup` is on
// and `cv` is not empty, otherwise "libx264".
std::string VideoEncoder(const Config& config);

// JSON keys: width, height, theme, modelname, gpuup, cv, openproxy,
// concurrency. Reading leaves a missing or null key at its zero value; a
// value of the wrong type throws nlohmann::json's type_error.
void to_json(nlohmann::json& json, const Config& config);
void from_json(const nlohmann::json& json, Config& config);

}  // namespace config
