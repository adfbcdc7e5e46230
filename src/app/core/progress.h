#pragma once
// How far a submission has come, as the card shows it: one percentage over
// all stages, the stage with its piece or file number, and the time left
// once an estimate can be made. Stages weigh by their usual share of the
// time: preparing the media is most of it, the uploads the rest. A source
// without sound skips the sound's small share.

#include <chrono>
#include <functional>
#include <mutex>

#include "app/events/events.h"

namespace core {

class SubmissionProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using Report = std::function<void(const events::Progress&)>;

  explicit SubmissionProgress(Report report, std::function<Clock::time_point()> now = Clock::now);

  // Each takes the share done of its own stage, from 0 to 1. Calls may come
  // from several threads; reports never go back and come at most every
  // kInterval, except when the stage or its number changes.
  void Sound(double done);
  void Picture(int piece, int pieces, double done);
  void Upload(int file, int files, double done);
  void Submit();
  // The whole submission has been accepted: 100.
  void Finish();

  static constexpr std::chrono::milliseconds kInterval{250};
  // No estimate of the time left before this much has passed.
  static constexpr std::chrono::seconds kEstimateAfter{2};

 private:
  void Move(const char* stage, int index, int count, double percent);

  Report report_;
  std::function<Clock::time_point()> now_;
  const Clock::time_point start_;
  // Guards last_ and lastAt_, and is held while a report is handed on, so
  // that reports from several threads reach the page in order.
  std::mutex mutex_;
  events::Progress last_;
  Clock::time_point lastAt_;
};

}  // namespace core
