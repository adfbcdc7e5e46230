#pragma once
// Background work of the service (material analysis, script writing): each
// job runs on a thread of its own with a stop token, at most `limit` at once;
// the others wait their turn. Stop() asks every job to stop and waits.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace localservice::jobs {

class Jobs {
 public:
  explicit Jobs(int limit) : limit_(limit) {}
  ~Jobs() { Stop(); }
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Runs `work` in the background under `key` (a task or material id); a
  // key already running is asked to stop first.
  void Start(int64_t key, std::function<void(std::stop_token)> work);
  // Asks the job under `key` to stop; true when one was running or waiting.
  bool Cancel(int64_t key);
  void Stop();

 private:
  struct Job {
    int64_t key = 0;
    std::jthread thread;
    bool finished = false;
  };
  void Reap();  // joins finished jobs; needs mutex_

  int limit_;
  std::mutex mutex_;  // guards jobs_, running_ and stopping_
  std::condition_variable_any turn_;
  std::list<Job> jobs_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace localservice::jobs
