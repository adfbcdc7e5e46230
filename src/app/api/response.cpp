/*
 * Converts the service's envelope and the backend's own result record to and from JSON.
 * DecodeEnvelope parses a reply body and fills the envelope through its from_json.
 */
#include "app/api/response.h"

#include "common/util/json_fields.h"

namespace api {

namespace response {

void to_json(nlohmann::json& j, const Resp& resp) {
  j = {{"status", resp.status}, {"msg", resp.msg}};
  util::WriteOmittable(j, "data", resp.data);
  util::WriteOmittable(j, "id", resp.id);
  util::WriteOmittable(j, "total", resp.total);
  util::WriteOmittable(j, "list", resp.list);
}

void from_json(const nlohmann::json& j, Resp& resp) {
  util::RequireObject(j, "Resp");
  util::ReadField(j, "Resp", "status", resp.status);
  util::ReadField(j, "Resp", "msg", resp.msg);
  util::ReadField(j, "Resp", "id", resp.id);
  util::ReadField(j, "Resp", "total", resp.total);
  // A null data or list is kept: it is handed on as null.
  if (j.contains("data")) resp.data = j.at("data");
  if (j.contains("list")) resp.list = j.at("list");
}

// Malformed text and fields of the wrong type both surface as exceptions inside the try, and both
// become a failed Result.
base::Result<Resp> DecodeEnvelope(const std::string& body) {
  try {
    return nlohmann::json::parse(body).get<Resp>();
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
}

}  // namespace response

namespace types {

// Shares its name with the envelope above but carries only data besides msg and status.
void to_json(nlohmann::json& j, const Resp& resp) {
  j = {{"msg", resp.msg}, {"status", resp.status}};
  util::WriteOmittable(j, "data", resp.data);
}

}  // namespace types

}  // namespace api
