#include "serve/callback.h"

#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "api/json_fields.h"

namespace serve {

base::Result<NarrateRequst> DecodeNarrateRequst(const std::string& body) {
  try {
    nlohmann::json j = nlohmann::json::parse(body);
    api::RequireObject(j, "NarrateRequst");
    NarrateRequst request;
    api::ReadField(j, "id", request.id);
    api::ReadField(j, "status", request.status);
    api::ReadField(j, "msg", request.msg);
    api::ReadField(j, "path", request.path);
    return request;
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
}

void NarrateCallback(const httplib::Request& request, httplib::Response& response, const Relay& relay) {
  auto decoded = DecodeNarrateRequst(request.body);
  if (!decoded) {
    response.set_content(nlohmann::json({{"status", 1}, {"msg", decoded.error().message}}).dump(),
                         "application/json; charset=utf-8");
    return;
  }
  // The caller does not wait for the service.
  std::thread([relay, outcome = *decoded] {
    try {
      relay(outcome);
    } catch (const std::exception& e) {
      spdlog::error("narration outcome relay failed: {}", e.what());
    }
  }).detach();
  response.set_content(nlohmann::json({{"status", 2}, {"msg", "ok"}}).dump(), "application/json; charset=utf-8");
}

}  // namespace serve
