#pragma once
// POST /callback/narrate: a cooperating program on this machine reports the
// outcome of a narration clip; it is relayed to the service on a task of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace serve {

struct NarrateRequst {
  int64_t id = 0;
  std::string status;
  std::optional<std::string> msg;   // may be null
  std::optional<std::string> path;  // may be null
};

// Reads the callback body; a body that is not such a JSON object fails with the decoder's words.
base::Result<NarrateRequst> DecodeNarrateRequst(const std::string& body);

using Relay = std::function<void(const NarrateRequst&)>;

// Answers 200 with {"status":2,"msg":"ok"} and starts `relay` on a task of
// its own, or 200 with status 1 and the decoder's error.
void NarrateCallback(const httplib::Request& request, httplib::Response& response, const Relay& relay);

}  // namespace serve
