#pragma once
// A window stand-in for backend tests: it records every event handed to the
// page so that a test can wait for the ones it expects.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/shell.h"

namespace testsupport {

class RecordingShell : public shell::Shell {
 public:
  using Event = std::pair<std::string, nlohmann::json>;

  void EmitToPage(const std::string& name, const nlohmann::json& data) override {
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(name, data);
    }
    emitted_.notify_all();
  }

  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The events of one name, in emission order.
  std::vector<nlohmann::json> EventsNamed(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> found;
    for (const auto& [eventName, data] : events_) {
      if (eventName == name) found.push_back(data);
    }
    return found;
  }

  // Waits until `count` events of the name were emitted; false on time-out.
  bool WaitFor(const std::string& name, size_t count,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return emitted_.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const auto& event : events_) seen += event.first == name ? 1 : 0;
      return seen >= count;
    });
  }

  base::Status Run(const shell::WindowSettings&, shell::Bridge&) override { return {}; }
  base::Result<std::string> OpenFileDialog(const shell::DialogOptions&) override { return std::string(); }
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const shell::DialogOptions&) override {
    return std::vector<std::string>();
  }
  std::string Kind() const override { return "test"; }
  void SetSize(int, int) override {}
  void Minimise() override {}
  void Maximise() override {}
  void Restore() override {}
  bool IsMaximised() override { return false; }
  void StartDrag() override {}
  void Quit() override {}
  void Reload() override {}
  void OpenURL(const std::string&) override {}

 private:
  mutable std::mutex mutex_;  // guards events_
  mutable std::condition_variable emitted_;
  std::vector<Event> events_;
};

}  // namespace testsupport
