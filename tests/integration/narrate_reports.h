#pragma once
// Helpers shared by the narration driver tests: a recorder of the status
// reports the fake service receives, a gate that holds a scripted reply
// until the test opens it, and a wait for the task queue to empty.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "app/task/driver.h"

namespace narratetest {

inline constexpr const char* kStatusPath = "/aigc/narrate/pushtaskstatus";

struct Report {
  std::string status;
  std::string message;
  std::optional<std::string> path;

  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& report) {
  return out << report.status << " \"" << report.message << "\" " << report.path.value_or("(no path)");
}

// A text field of a report; none when it is null or missing.
inline std::optional<std::string> Text(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Answers every status report with an envelope of `answerStatus` and keeps what each task was told.
class ReportRecorder {
 public:
  explicit ReportRecorder(testsupport::FakeService& fake, int answerStatus = 2) {
    fake.ReplyWith(kStatusPath, [this, answerStatus](const testsupport::RecordedRequest& request) {
      nlohmann::json body = request.Json();
      Report report{body.at("status"), Text(body, "message").value_or(""), Text(body, "path")};
      {
        std::lock_guard lock(mutex_);
        reports_.emplace_back(body.at("taskid").get<int64_t>(), report);
      }
      changed_.notify_all();
      return testsupport::Envelope({{"status", answerStatus}, {"msg", answerStatus == 2 ? "ok" : "拒绝"}});
    });
  }

  std::vector<Report> Of(int64_t id) const {
    std::lock_guard lock(mutex_);
    std::vector<Report> found;
    for (const auto& [taskId, report] : reports_) {
      if (taskId == id) found.push_back(report);
    }
    return found;
  }

  // Waits for the task's final report ("SUCCESS" or "FAIL"); false on time-out.
  bool WaitForEnd(int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& [taskId, report] : reports_) {
        if (taskId == id && (report.status == "SUCCESS" || report.status == "FAIL")) return true;
      }
      return false;
    });
  }

  // Waits until the task has been told `status`; false on time-out.
  bool WaitForStatus(int64_t id, const std::string& status,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& [taskId, report] : reports_) {
        if (taskId == id && report.status == status) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;  // guards reports_
  mutable std::condition_variable changed_;
  std::vector<std::pair<int64_t, Report>> reports_;
};

// Holds whoever calls Pass() until Open(); counts who arrived.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitForArrivals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;  // guards arrived_ and open_
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Waits until the driver's queue has nothing waiting or running, so that no
// run outlives the objects of the test that started it.
inline void WaitUntilIdle(task::Driver& driver, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (driver.GetNarrateTaskRunningCount() + driver.GetNarrateTaskQueueCount() > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace narratetest
