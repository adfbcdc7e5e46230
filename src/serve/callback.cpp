/*
 * Turns the posted narration outcome into a NarrateRequst and passes it to the relay on a detached
 * thread. The reply therefore tells only whether the body was understood, not whether the relay
 * succeeded.
 */
#include "serve/callback.h"

#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "util/json_fields.h"

namespace serve {

base::Result<NarrateRequst> DecodeNarrateRequst(const std::string& body) {
  try {
    nlohmann::json j = nlohmann::json::parse(body);
    util::RequireObject(j, "NarrateRequst");
    NarrateRequst request;
    util::ReadField(j, "NarrateRequst", "id", request.id);
    util::ReadField(j, "NarrateRequst", "status", request.status);
    util::ReadField(j, "NarrateRequst", "msg", request.msg);
    util::ReadField(j, "NarrateRequst", "path", request.path);
    return request;
  } catch (const std::exception& e) {
    // Parsing and field reading report trouble by throwing; here that becomes an error result for
    // the caller.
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
    // An exception that left the thread would end the whole process, so failures derived from
    // std::exception are logged here. The HTTP reply does not depend on them.
    try {
      relay(outcome);
    } catch (const std::exception& e) {
      spdlog::error("narration outcome relay failed: {}", e.what());
    }
  }).detach();
  response.set_content(nlohmann::json({{"status", 2}, {"msg", "ok"}}).dump(), "application/json; charset=utf-8");
}

}  // namespace serve
