/*
 * Passes one event to the backend listeners and then to the page. Each listener runs on a detached
 * thread with its own copy of the name and data, so a slow one does not hold up the emitter.
 */
#include "app/shell/context.h"

#include <exception>
#include <thread>

#include <spdlog/spdlog.h>

namespace shell {

void Context::On(const std::string& name, Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_[name].push_back(std::move(listener));
}

void Context::Emit(const std::string& name, const nlohmann::json& data) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    auto found = listeners_.find(name);
    if (found != listeners_.end()) listeners = found->second;
  }
  for (auto& listener : listeners) {
    std::thread([name, data, listener = std::move(listener)] {
      // An exception leaving a thread's function would end the process.
      try {
        listener(data);
      } catch (const std::exception& e) {
        spdlog::error("listener of {} failed: {}", name, e.what());
      } catch (...) {
        spdlog::error("listener of {} failed", name);
      }
    }).detach();
  }
  window_.EmitToPage(name, data);
}

}  // namespace shell
