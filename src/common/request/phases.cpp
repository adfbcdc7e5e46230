#include "common/request/phases.h"

namespace request {

namespace {

// A libcurl timer in microseconds from the transfer's start; 0 until reached.
std::chrono::microseconds Timer(CURL* easy, CURLINFO which) {
  curl_off_t value = 0;
  if (curl_easy_getinfo(easy, which, &value) != CURLE_OK) value = 0;
  return std::chrono::microseconds(value);
}

// libcurl knows the local port as soon as the TCP connection is open.
bool TcpOpen(CURL* easy) {
  long port = 0;
  return curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) == CURLE_OK && port != 0;
}

}  // namespace

std::optional<std::string> ConnectWatch::Check(CURL* easy) {
  // Once the request is under way, connecting is over.
  if (Timer(easy, CURLINFO_PRETRANSFER_TIME_T).count() != 0) return std::nullopt;
  auto elapsed = Timer(easy, CURLINFO_TOTAL_TIME_T);
  if (!TcpOpen(easy)) {
    if (limits_.tcp && elapsed > *limits_.tcp) return "dial tcp: i/o timeout";
    return std::nullopt;
  }
  if (!tcpOpenAt_) tcpOpenAt_ = elapsed;
  if (limits_.tls && elapsed - *tcpOpenAt_ > *limits_.tls) return "TLS handshake timeout";
  return std::nullopt;
}

}  // namespace request
