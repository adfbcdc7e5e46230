/*
 * Builds the list of script models from the settings on each call and looks one up by id. The
 * rules writer goes in first, which keeps the list non-empty and gives FindModel its fallback.
 */
#include "service/tasks/models.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "service/store/settings.h"

namespace localservice::tasks {

std::vector<Model> LoadModels(const std::string& dataDir) {
  std::vector<Model> models = {{kRulesModelId, writers::kRulesModelName, std::nullopt}};
  auto settings = store::ReadSettings(dataDir);
  for (const auto& entry : settings.value("chat", nlohmann::json::array())) {
    if (!entry.is_object() || entry.value("baseUrl", "").empty() || entry.value("model", "").empty()) {
      spdlog::warn("服务设置中的文案模型缺少 baseUrl 或 model，已忽略");
      continue;
    }
    writers::ChatEndpoint endpoint{entry.value("baseUrl", ""), entry.value("model", ""), entry.value("key", ""),
                                   entry.value("timeoutSeconds", 300)};
    std::string name = entry.value("name", endpoint.model);
    // Ids count accepted entries only: when the first of two entries is skipped, the second gets
    // id 2.
    models.push_back({static_cast<int64_t>(models.size()) + 1, name, endpoint});
  }
  return models;
}

Model FindModel(const std::vector<Model>& models, int64_t id) {
  for (const auto& model : models) {
    if (model.id == id) return model;
  }
  return models.front();
}

}  // namespace localservice::tasks
