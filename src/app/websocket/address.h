#pragma once
// The push channel's address, and where its connection goes through.

#include <optional>
#include <string>

#include "common/base/result.h"

namespace websocket {

struct Address {
  bool secure = false;  // wss
  std::string host;     // without brackets
  std::string port;
  std::string target;   // path and query, at least "/"
};

// Reads a ws:// or wss:// address. Errors never repeat the address, which
// may carry the sign-in token.
base::Result<Address> ParseAddress(const std::string& url);

// The address with `app` = "1" and `token` added to its query; all
// parameters sorted by name and URL-encoded.
std::string WithSignIn(const std::string& url, const std::string& token);

// The HTTP proxy to tunnel through (host, port, and a Basic credential or
// ""), from HTTPS_PROXY or HTTP_PROXY (for wss and ws) and NO_PROXY; never
// for loopback hosts.
struct Proxy {
  std::string host;
  std::string port;
  std::string authorization;
};
std::optional<Proxy> ProxyFor(const Address& address);

}  // namespace websocket
