#pragma once
// The script models on offer: "本地规则" (id 1, no network) and every
// OpenAI-compatible chat endpoint listed in the service's settings file
// DATA/settings.json:
//   {"chat": [{"name": "...", "baseUrl": "http://127.0.0.1:11434/v1",
//              "model": "qwen2.5", "key": ""}]}
// which get the ids 2, 3, ... in that order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/writers/writers.h"

namespace localservice::tasks {

inline constexpr int64_t kRulesModelId = 1;

struct Model {
  int64_t id = 0;
  std::string name;
  std::optional<writers::ChatEndpoint> chat;  // none for the rules writer
};

// The models; a settings file that cannot be read is logged and skipped.
std::vector<Model> LoadModels(const std::string& dataDir);
// The model with `id`; the rules writer for an unknown id.
Model FindModel(const std::vector<Model>& models, int64_t id);

}  // namespace localservice::tasks
