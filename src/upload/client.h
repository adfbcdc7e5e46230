#pragma once
// The process-wide upload client: one connection pool shared by every
// transfer to an upload server, and the limits each transfer runs under.

#include <curl/curl.h>

#include <string>

#include "request/pool.h"

namespace upload {

// The pool: at most 20 connections per upload server, 50 idle ones kept.
request::Pool& UploadPool();

// The fixed client name sent as User-Agent: "Zentacut/<version>".
const std::string& UserAgent();

// Sets the upload client's limits on a transfer: 10 minutes in all, 10 s to
// connect (TLS handshake included), 1 s of waiting for an interim continue
// answer, idle connections closed after 90 s, never a proxy.
void ApplyLimits(CURL* easy);

// Once the whole request is sent, the reply's headers must begin within this.
inline constexpr long kHeaderSeconds = 30;

}  // namespace upload
