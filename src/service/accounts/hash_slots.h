#pragma once
// A bound on password hashes running at once. Each scrypt hash holds 32 MiB
// and a core for about a tenth of a second; without a bound, a burst of
// parallel sign-ins would take memory without limit. A hash waits a bounded
// time for a slot and is refused after that, so a flood gets a clear answer
// instead of a growing queue. One hash alone never waits.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "common/base/result.h"

namespace localservice::accounts {

class HashSlots {
 public:
  HashSlots(int slots, std::chrono::milliseconds wait) : slots_(slots), wait_(wait) {}

  // Runs `hash` in a slot; refuses when none frees within the wait.
  template <class F>
  base::Result<std::invoke_result_t<F>> Run(F&& hash) {
    if (!Enter()) return base::Fail("当前请求过多，请稍后再试");
    struct Leaving {
      HashSlots& slots;
      ~Leaving() { slots.Leave(); }
    } leaving{*this};
    return hash();
  }

 private:
  bool Enter();
  void Leave();

  const int slots_;
  const std::chrono::milliseconds wait_;
  std::mutex mutex_;  // guards busy_
  std::condition_variable freed_;
  int busy_ = 0;
};

}  // namespace localservice::accounts
