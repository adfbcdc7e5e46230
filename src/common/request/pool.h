#pragma once
// A libcurl multi handle driven by a worker thread of its own. Every
// transfer handed to one pool shares its connection cache, so the pool's
// limits hold for all of them. Used by the service transport and by the
// upload client, each with its own pool and limits.

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace request {

class Pool {
 public:
  struct Limits {
    long hostConnections = 0;    // connections per host, in use or idle
    long cachedConnections = 0;  // idle connections kept in all
  };

  // Starts the worker, which lives for the whole process: pools are made once
  // and never destroyed.
  explicit Pool(Limits limits);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Runs one fully configured easy handle to its end and returns libcurl's
  // result. On Windows it checks servers against the system's trusted roots. The pool uses the handle's CURLOPT_PRIVATE. Aborting on a stop is
  // the job of the handle's own progress callback; a stop only wakes the
  // worker so that the callback runs at once.
  CURLcode Perform(CURL* easy, std::stop_token stop);

 private:
  struct Job {
    CURL* easy = nullptr;
    CURLcode code = CURLE_OK;
    bool done = false;
  };

  void Loop();

  CURLM* multi_ = nullptr;
  std::mutex mutex_;  // guards incoming_ and the `done` and `code` of every job
  std::condition_variable finished_;
  std::vector<Job*> incoming_;
};

}  // namespace request
