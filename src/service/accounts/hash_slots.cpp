/*
 * Counts busy slots under a mutex; Enter waits for a free one, and each successful Enter needs one
 * Leave.
 */
#include "service/accounts/hash_slots.h"

namespace localservice::accounts {

bool HashSlots::Enter() {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, wait_, [this] { return busy_ < slots_; })) return false;
  ++busy_;
  return true;
}

void HashSlots::Leave() {
  {
    std::lock_guard lock(mutex_);
    --busy_;
  }
  freed_.notify_one();
}

}  // namespace localservice::accounts
