#pragma once
// The window context handed to every bound object at start-up: the way
// backend code emits events, opens dialogs and drives the window.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/shell.h"

namespace shell {

class Context {
 public:
  using Listener = std::function<void(const nlohmann::json& data)>;

  explicit Context(Shell& window) : window_(window) {}

  Shell& Window() const { return window_; }

  // Registers a backend listener for the life of the process.
  void On(const std::string& name, Listener listener);

  // Starts every backend listener of the name, each on a task of its own in
  // registration order, then hands the event to the page. Never fails.
  void Emit(const std::string& name, const nlohmann::json& data);

  // Emit as a function, for objects that emit without knowing the shell.
  std::function<void(const std::string& name, const nlohmann::json& data)> Emitter() {
    return [this](const std::string& name, const nlohmann::json& data) { Emit(name, data); };
  }

 private:
  Shell& window_;
  std::mutex mutex_;  // guards listeners_
  std::map<std::string, std::vector<Listener>> listeners_;
};

}  // namespace shell
