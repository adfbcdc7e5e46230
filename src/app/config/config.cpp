/*
 * Converts the settings record to and from JSON and picks the video encoder. nlohmann::json finds
 * to_json and from_json by argument-dependent lookup, so they must keep these names and stay in
 * the namespace of Config.
 */
#include "app/config/config.h"

#include <nlohmann/json.hpp>

namespace config {

namespace {

template <class T>
void ReadKey(const nlohmann::json& json, const char* key, T& field) {
  auto found = json.find(key);
  // A null is skipped because get_to would throw on it for these field types.
  if (found != json.end() && !found->is_null()) found->get_to(field);
}

}  // namespace

std::string VideoEncoder(const Config& config) {
  if (config.gpuup && !config.cv.empty()) return config.cv;
  return "libx264";
}

void to_json(nlohmann::json& json, const Config& config) {
  json = nlohmann::json{
      {"width", config.width},     {"height", config.height}, {"theme", config.theme},
      {"modelname", config.modelname}, {"gpuup", config.gpuup},   {"cv", config.cv},
      {"openproxy", config.openproxy}, {"concurrency", config.concurrency},
  };
}

void from_json(const nlohmann::json& json, Config& config) {
  // Cleared first, so a key absent from the JSON ends at zero instead of keeping what the caller's
  // record held before.
  config = Config{};
  ReadKey(json, "width", config.width);
  ReadKey(json, "height", config.height);
  ReadKey(json, "theme", config.theme);
  ReadKey(json, "modelname", config.modelname);
  ReadKey(json, "gpuup", config.gpuup);
  ReadKey(json, "cv", config.cv);
  ReadKey(json, "openproxy", config.openproxy);
  ReadKey(json, "concurrency", config.concurrency);
}

}  // namespace config
