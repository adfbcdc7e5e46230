/*
 * Keeps handlers in a map under their full method names and runs them for callers on several
 * threads. CallMessage unpacks a message from the page and passes it to Call, which turns an
 * unknown name or an exception into an error value.
 */
#include "app/shell/bridge.h"

#include <exception>

#include <spdlog/spdlog.h>

namespace shell {

void Bridge::Register(const std::string& name, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[name] = std::move(handler);
}

base::Result<Json> Bridge::Call(const std::string& name, const Json& args) const {
  Handler handler;
  {
    // The lock covers only the lookup. The handler runs from a copy, so a slow call blocks no
    // other and a handler may itself use the bridge.
    std::lock_guard lock(mutex_);
    auto found = handlers_.find(name);
    if (found == handlers_.end()) return base::Fail("unknown method: {}", name);
    handler = found->second;
  }
  try {
    return handler(args);
  } catch (const std::exception& e) {
    spdlog::error("bridge call {} failed: {}", name, e.what());
    return base::Fail("{}: {}", name, e.what());
  } catch (...) {
    spdlog::error("bridge call {} failed", name);
    return base::Fail("{}: unexpected failure", name);
  }
}

base::Result<Json> Bridge::CallMessage(const Json& message) const {
  if (!message.is_object() || !message.contains("name") || !message["name"].is_string()) {
    return base::Fail("a call needs a method name");
  }
  Json args = message.value("args", Json::array());
  // An explicit null counts as a missing list: {"name":"x","args":null} calls x with [].
  if (args.is_null()) args = Json::array();
  if (!args.is_array()) return base::Fail("{}: arguments must be a list", message["name"].get<std::string>());
  return Call(message["name"].get<std::string>(), args);
}

std::vector<std::string> Bridge::Names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(handlers_.size());
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

}  // namespace shell
