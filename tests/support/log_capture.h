#pragma once
// Collects the diagnostic log entries written while it lives, so a test can
// check what was logged and how many times.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace testsupport {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
    sink_->set_pattern("%v");
    spdlog::default_logger()->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    std::erase(sinks, sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The entries' texts, without the line ending that the sink adds.
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries = sink_->last_formatted();
    for (std::string& entry : entries) {
      if (entry.ends_with('\n')) entry.pop_back();
    }
    return entries;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace testsupport
