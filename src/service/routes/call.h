#pragma once
// One call of a route: the parsed body, the signed-in user and the address
// the client reached the service at; and the service's parts a handler uses.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "service/http/server.h"

namespace localservice::accounts {
class Accounts;
}
namespace localservice::store {
class Store;
}
namespace localservice::push {
class Hub;
}
namespace localservice::materials {
class Materials;
}
namespace localservice::tasks {
class Tasks;
}

namespace localservice::routes {

struct Context {
  store::Store& store;
  accounts::Accounts& accounts;
  push::Hub& hub;
  materials::Materials& materials;
  tasks::Tasks& tasks;
};

struct Call {
  const http::Request& request;
  nlohmann::json body;  // always an object
  int64_t userId = 0;   // 0 on public paths
  std::string token;    // the Authorization header as sent
  std::string baseUrl;  // "http://HOST" as the client addressed the service
};

// Readers of body fields. A missing or mistyped field is an error naming it
// in the user's words; numbers sent as numeric texts are accepted.
base::Result<int64_t> Int(const nlohmann::json& body, const char* key);
int64_t IntOr(const nlohmann::json& body, const char* key, int64_t fallback);
base::Result<double> Real(const nlohmann::json& body, const char* key);
double RealOr(const nlohmann::json& body, const char* key, double fallback);
std::string Text(const nlohmann::json& body, const char* key);
bool Flag(const nlohmann::json& body, const char* key);

// Page and size of a list request: page from 1, size from 1 to 100.
struct Paging {
  int64_t page = 1;
  int64_t size = 10;
  int64_t Offset() const { return (page - 1) * size; }
};
Paging ReadPaging(const nlohmann::json& body, int64_t defaultSize);

}  // namespace localservice::routes
