/*
 * Converts the user record in both directions and reads the sign-in reply that contains it.
 * LoginResp has a reader but no writer, and its userInfo is filled by the UserInfo reader, so a
 * change to the user's keys reaches the sign-in as well.
 */
#include "app/api/user.h"

#include "common/util/json_fields.h"

namespace api {

// Only date can be missing from the output; empty strings and zeros are still written. Note the
// types: groupID is text while modelid is a number.
void to_json(nlohmann::json& j, const UserInfo& r) {
  j = {{"id", r.id},           {"acc", r.acc},         {"status", r.status},   {"name", r.name},
       {"phone", r.phone},     {"card", r.card},       {"live", r.live},       {"last", r.last},
       {"last_ip", r.last_ip}, {"groupID", r.groupID}, {"modelname", r.modelname}, {"modelid", r.modelid}};
  util::WriteOmittable(j, "date", r.date);
  j["notice"] = r.notice;
}

void from_json(const nlohmann::json& j, UserInfo& r) {
  util::RequireObject(j, "UserInfo");
  util::ReadField(j, "UserInfo", "id", r.id);
  util::ReadField(j, "UserInfo", "acc", r.acc);
  util::ReadField(j, "UserInfo", "status", r.status);
  util::ReadField(j, "UserInfo", "name", r.name);
  util::ReadField(j, "UserInfo", "phone", r.phone);
  util::ReadField(j, "UserInfo", "card", r.card);
  util::ReadField(j, "UserInfo", "live", r.live);
  util::ReadField(j, "UserInfo", "last", r.last);
  util::ReadField(j, "UserInfo", "last_ip", r.last_ip);
  util::ReadField(j, "UserInfo", "groupID", r.groupID);
  util::ReadField(j, "UserInfo", "modelname", r.modelname);
  util::ReadField(j, "UserInfo", "modelid", r.modelid);
  util::ReadField(j, "UserInfo", "date", r.date);
  util::ReadField(j, "UserInfo", "notice", r.notice);
}

void from_json(const nlohmann::json& j, LoginResp& r) {
  util::RequireObject(j, "LoginResp");
  util::ReadField(j, "LoginResp", "token", r.token);
  util::ReadField(j, "LoginResp", "userInfo", r.userInfo);
}

}  // namespace api
