#pragma once
// Time limits on the steps of opening a connection. libcurl's own connect
// limit covers TCP and TLS together, and its connect timer is only set once
// both are done; the watch below splits them, judged while the transfer's
// progress callback runs (about once a second while nothing moves).

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace request {

struct ConnectLimits {
  std::optional<std::chrono::seconds> tcp;  // none: only the overall limit
  std::optional<std::chrono::seconds> tls;
};

class ConnectWatch {
 public:
  explicit ConnectWatch(ConnectLimits limits) : limits_(limits) {}

  // The error text of the first limit the transfer has overrun, or none.
  // A reused connection never overruns.
  std::optional<std::string> Check(CURL* easy);

 private:
  ConnectLimits limits_;
  // When the TCP connection was first seen open, from the transfer's start.
  std::optional<std::chrono::microseconds> tcpOpenAt_;
};

}  // namespace request
