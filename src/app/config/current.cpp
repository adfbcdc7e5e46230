/*
 * Holds the process-wide settings as an atomic pointer to an immutable record; a replaced record
 * lives on until its last reader lets go.
 */
#include "app/config/current.h"

#include <atomic>

namespace config {

namespace {

std::atomic<std::shared_ptr<const Config>>& Slot() {
  // Created on first use, so it is ready even for callers running during static initialisation.
  static std::atomic<std::shared_ptr<const Config>> slot{std::make_shared<const Config>()};
  return slot;
}

}  // namespace

std::shared_ptr<const Config> Current() { return Slot().load(); }

void SetCurrent(Config config) { Slot().store(std::make_shared<const Config>(std::move(config))); }

}  // namespace config
