#pragma once
// The process-wide upload client: one connection pool shared by every
// transfer to an upload server, and the limits each transfer runs under.

#include <curl/curl.h>

#include <string>

#include "common/request/phases.h"
#include "common/request/pool.h"

namespace upload {

// The pool: at most 20 connections per upload server, 50 idle ones kept.
request::Pool& UploadPool();

// The fixed client name sent as User-Agent: "Zentacut/<version>".
const std::string& UserAgent();

// Sets the upload client's limits on a transfer: 10 minutes in all, idle
// connections closed after 90 s, never a proxy. The connect steps' own
// limits (kConnectLimits) are kept by the transfer's progress callback.
void ApplyLimits(CURL* easy);

// 30 s for the TCP connection, then 10 s for the TLS handshake.
inline const request::ConnectLimits kConnectLimits{std::chrono::seconds(30), std::chrono::seconds(10)};

// Once the whole request is sent, the reply's headers must begin within this.
inline constexpr long kHeaderSeconds = 30;

}  // namespace upload
