#pragma once
// The service client record: the service's base address and the sign-in
// token sent with every request. Requests go through the shared transport.

#include <exception>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/response.h"
#include "common/base/result.h"

namespace api {

// The outcome of a JSON request: the envelope or the error, and the HTTP
// status (0 when nothing came back).
struct EnvelopeReply {
  base::Result<response::Resp> envelope;
  int status = 0;
};

// The outcome of a raw-bytes request, its status not judged.
struct BytesReply {
  base::Result<std::string> body;
  int status = 0;
};

struct API {
  std::string baseUrl;  // the service's origin; paths are appended unchanged
  std::string Apikey;   // the sign-in token, empty when nobody is signed in

  // Sends `body` as JSON (a null body sends nothing) and decodes a 200
  // reply into the envelope; another status fails with "访问失败 %d".
  EnvelopeReply Request(const std::string& method, const std::string& path, const nlohmann::json& body) const;

  // As Request with the raw-bytes headers; a stop of `context` aborts it.
  BytesReply RequestBinary(std::stop_token context, const std::string& method, const std::string& path,
                           const nlohmann::json& body) const;
};

// Fills `target` from the envelope's data: a failed request passes its
// error on, a status other than 2 fails with the service's msg, an absent
// data fails, a null data leaves the target as it was.
template <class T>
base::Status ParseResponse(T& target, const base::Result<response::Resp>& envelope) {
  if (!envelope) return base::Fail(envelope.error());
  if (envelope->status != response::kSuccess) return base::Fail(base::Error(envelope->msg));
  if (!envelope->data) return base::Fail("no data to decode");
  if (envelope->data->is_null()) return {};
  try {
    envelope->data->get_to(target);
  } catch (const std::exception& e) {
    return base::Fail("{}", e.what());
  }
  return {};
}

}  // namespace api
