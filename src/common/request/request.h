#pragma once
// The HTTP transport every service request goes through: one process-wide
// libcurl client with fixed limits (600 s per request, 30 s to open the TCP
// connection and no separate limit on the TLS handshake,
// keep-alive every 30 s, at most 30 connections per host, 100 idle
// connections kept, idle ones closed after 90 s, HTTP/2 over TLS when the
// server offers it, never a proxy). Statuses are not judged here.

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/base/result.h"

namespace request {

// The shared client's overall limit per request, in seconds.
inline constexpr int kDefaultSeconds = 600;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // none: nothing is sent
};

// What came back: the body (gunzipped when the reply said gzip) and the
// HTTP status, or the error. A transport failure has status 0; a body that
// cannot be read keeps the reply's status.
struct Reply {
  std::string body;
  int status = 0;
  std::optional<base::Error> error;
};

// Sends the request under the shared client's limits; `seconds` (when at
// least 1 and not the default) gives the request a shorter or longer deadline.
Reply Request(const HttpRequest& request, int seconds);

// As Request, but a stop of `context` aborts the transfer; a transport
// failure after the stop reports "context canceled".
Reply RequestWithContext(std::stop_token context, const HttpRequest& request, int seconds);

// The error text of an ended context.

}  // namespace request
