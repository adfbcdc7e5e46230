#pragma once
// The signed-in user as the service describes it, and the sign-in reply.
// The backend stores these records and hands them on without reading them.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace api {

struct UserInfo {
  int64_t id = 0;
  std::string acc;
  int status = 0;
  std::string name;
  std::string phone;
  std::string card;
  int live = 0;
  int64_t last = 0;
  std::string last_ip;
  std::string groupID;
  std::string modelname;
  int64_t modelid = 0;
  std::optional<std::string> date;  // omitted when absent
  std::string notice;
};
void to_json(nlohmann::json& j, const UserInfo& r);
void from_json(const nlohmann::json& j, UserInfo& r);

struct LoginResp {
  std::string token;
  UserInfo userInfo;
};
void from_json(const nlohmann::json& j, LoginResp& r);

}  // namespace api
