/*
 * Runs each job on its own thread, which first waits for one of `limit_` slots and then calls the
 * work with a stop token. A thread reports its end by setting `finished` under mutex_, and the
 * next Start joins such threads before adding its own. Stopping is only a request, so a replaced
 * job may still run beside its successor.
 */
#include "service/jobs/jobs.h"

#include <spdlog/spdlog.h>

namespace localservice::jobs {

void Jobs::Start(int64_t key, std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  Reap();
  for (auto& job : jobs_) {
    if (job.key == key && !job.finished) job.thread.request_stop();
  }
  auto& job = jobs_.emplace_back();
  job.key = key;
  // List nodes keep their address, even when Stop splices them away, so the thread may hold this
  // pointer.
  Job* self = &job;
  job.thread = std::jthread([this, self, work = std::move(work)](std::stop_token stop) {
    {
      std::unique_lock wait(mutex_);
      turn_.wait(wait, stop, [this] { return running_ < limit_; });
      if (stop.stop_requested()) {
        self->finished = true;
        return;
      }
      ++running_;
    }
    try {
      work(stop);
    } catch (const std::exception& e) {
      spdlog::error("后台任务出错: {}", e.what());
    }
    std::lock_guard done(mutex_);
    --running_;
    self->finished = true;
    turn_.notify_all();
  });
}

bool Jobs::Cancel(int64_t key) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (auto& job : jobs_) {
    if (job.key == key && !job.finished) {
      job.thread.request_stop();
      found = true;
    }
  }
  return found;
}

void Jobs::Stop() {
  std::list<Job> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& job : jobs_) job.thread.request_stop();
    all.splice(all.end(), jobs_);
  }
  turn_.notify_all();
  // Joined outside the lock, because each thread needs mutex_ to finish.
  all.clear();  // joins every thread
}

void Jobs::Reap() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->finished) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace localservice::jobs
