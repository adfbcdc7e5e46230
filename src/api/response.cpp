/*
 * Reads the service's reply envelope and writes the two envelope forms, the service's own and a
 * smaller one without id, total or list. DecodeEnvelope is where exceptions from parsing and field
 * reading turn into a Result.
 */
#include "api/response.h"

#include "api/json_fields.h"

namespace api {

namespace response {

void to_json(nlohmann::json& j, const Resp& resp) {
  j = {{"status", resp.status}, {"msg", resp.msg}};
  WriteOmittable(j, "data", resp.data);
  WriteOmittable(j, "id", resp.id);
  WriteOmittable(j, "total", resp.total);
  WriteOmittable(j, "list", resp.list);
}

// ReadField would treat null as missing, so data and list are tested with contains instead:
// "data":null yields a held null that to_json writes back, while an absent key stays out.
void from_json(const nlohmann::json& j, Resp& resp) {
  RequireObject(j, "the reply envelope");
  ReadField(j, "status", resp.status);
  ReadField(j, "msg", resp.msg);
  ReadField(j, "id", resp.id);
  ReadField(j, "total", resp.total);
  // A null data or list is kept: it is handed on as null.
  if (j.contains("data")) resp.data = j.at("data");
  if (j.contains("list")) resp.list = j.at("list");
}

// Malformed text, an empty body, a non-object and a wrongly typed field all end as a failure here,
// not as an exception.
base::Result<Resp> DecodeEnvelope(const std::string& body) {
  try {
    return nlohmann::json::parse(body).get<Resp>();
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
}

}  // namespace response

namespace types {

void to_json(nlohmann::json& j, const Resp& resp) {
  j = {{"msg", resp.msg}, {"status", resp.status}};
  WriteOmittable(j, "data", resp.data);
}

}  // namespace types

}  // namespace api
