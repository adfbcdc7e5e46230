#include "common/request/pool.h"

#include <thread>

namespace request {

Pool::Pool(Limits limits) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, limits.hostConnections);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limits.cachedConnections);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  std::thread([this] { Loop(); }).detach();
}

void Pool::Loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      for (Job* job : incoming_) curl_multi_add_handle(multi_, job->easy);
      incoming_.clear();
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Job* job = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, message->easy_handle);
      {
        std::lock_guard lock(mutex_);
        job->code = code;
        job->done = true;
      }
      finished_.notify_all();
    }
    // Woken early by new transfers and by stop requests.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

CURLcode Pool::Perform(CURL* easy, std::stop_token stop) {
  Job job;
  job.easy = easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &job);
#ifdef _WIN32
  // OpenSSL on Windows has no certificate folder of its own: servers are
  // checked against the system's trusted roots, as every Windows program's.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(&job);
  }
  curl_multi_wakeup(multi_);
  // A stop wakes the worker so that the abort is seen at once.
  std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_); });
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&job] { return job.done; });
  return job.code;
}

}  // namespace request
