#pragma once
// One question to an OpenAI-compatible chat endpoint, and reading the JSON
// that its answer holds.

#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "service/writers/writers.h"

namespace localservice::writers {

// Posts the two messages to the endpoint's chat completions path and gives
// the answer's message content.
base::Result<std::string> AskChat(const ChatEndpoint& endpoint, const std::string& system, const std::string& user,
                                  std::stop_token stop);

// The JSON value inside an answer's content: a "<think>" part and Markdown
// fences around it are dropped.
base::Result<nlohmann::json> JsonInContent(const std::string& content);

// A time from an answer: seconds as a number or text, or "m:s" / "h:m:s".
std::optional<double> ReadTime(const nlohmann::json& value);

}  // namespace localservice::writers
