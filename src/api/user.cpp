/*
 * Converts the account record both ways and reads the sign-in reply, which carries a token and the
 * user's details. Missing or null keys are tolerated, so a partial account still reads without
 * error.
 */
#include "api/user.h"

#include "api/json_fields.h"

namespace api {

void to_json(nlohmann::json& j, const UserInfo& r) {
  j = {{"id", r.id},           {"acc", r.acc},         {"status", r.status},   {"name", r.name},
       {"phone", r.phone},     {"card", r.card},       {"live", r.live},       {"last", r.last},
       {"last_ip", r.last_ip}, {"groupID", r.groupID}, {"modelname", r.modelname}, {"modelid", r.modelid}};
  // Only date can be left out; the other keys are sent even at their default values. Adding it
  // after the main list does not affect the output, since nlohmann::json keeps object keys sorted.
  WriteOmittable(j, "date", r.date);
  j["notice"] = r.notice;
}

void from_json(const nlohmann::json& j, UserInfo& r) {
  RequireObject(j, "UserInfo");
  ReadField(j, "id", r.id);
  ReadField(j, "acc", r.acc);
  ReadField(j, "status", r.status);
  ReadField(j, "name", r.name);
  ReadField(j, "phone", r.phone);
  ReadField(j, "card", r.card);
  ReadField(j, "live", r.live);
  ReadField(j, "last", r.last);
  ReadField(j, "last_ip", r.last_ip);
  ReadField(j, "groupID", r.groupID);
  ReadField(j, "modelname", r.modelname);
  ReadField(j, "modelid", r.modelid);
  ReadField(j, "date", r.date);
  ReadField(j, "notice", r.notice);
}

// A reply lacking token or userInfo is not an error here, so success alone does not prove that a
// token came.
void from_json(const nlohmann::json& j, LoginResp& r) {
  RequireObject(j, "LoginResp");
  ReadField(j, "token", r.token);
  ReadField(j, "userInfo", r.userInfo);
}

}  // namespace api
