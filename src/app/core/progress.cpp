/*
 * Turns the share done of each stage into one percentage of the whole: sound fills 0 to 5, picture
 * 5 to 80, upload 80 to 99, and submitting stands at 99 until Finish gives 100. The stage methods
 * only do this mapping. They all end in Move, which compares with the last report under the mutex,
 * drops what is unchanged or too soon, and passes the rest to the callback.
 */
#include "app/core/progress.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace core {

namespace {

// Shares of the whole, in percent.
constexpr double kSoundShare = 5;
constexpr double kPictureShare = 75;
constexpr double kUploadShare = 19;
constexpr double kSubmitShare = 1;

// NaN and both infinities count as nothing done, since std::clamp would let NaN through into the
// percentage.
double Clamp01(double done) { return std::isfinite(done) ? std::clamp(done, 0.0, 1.0) : 0.0; }

}  // namespace

SubmissionProgress::SubmissionProgress(Report report, std::function<Clock::time_point()> now)
    : report_(std::move(report)), now_(std::move(now)), start_(now_()) {}

void SubmissionProgress::Sound(double done) { Move("sound", 1, 1, kSoundShare * Clamp01(done)); }

void SubmissionProgress::Picture(int piece, int pieces, double done) {
  Move("picture", piece, pieces, kSoundShare + kPictureShare * Clamp01(done));
}

void SubmissionProgress::Upload(int file, int files, double done) {
  Move("upload", file, files, kSoundShare + kPictureShare + kUploadShare * Clamp01(done));
}

void SubmissionProgress::Submit() { Move("submit", 1, 1, 100 - kSubmitShare); }

void SubmissionProgress::Finish() { Move("submit", 1, 1, 100); }

void SubmissionProgress::Move(const char* stage, int index, int count, double percent) {
  events::Progress next{std::floor(percent * 10) / 10, stage, index, count, std::nullopt};
  std::lock_guard lock(mutex_);
  // Reports of parallel uploads may arrive out of turn; neither figure goes back.
  next.percent = std::max(next.percent, last_.percent);
  // The number is held only within one stage, so a new stage can start again at 1.
  if (next.stage == last_.stage) next.index = std::max(next.index, last_.index);
  const Clock::time_point now = now_();
  const bool moved = next.stage != last_.stage || next.index != last_.index || next.count != last_.count;
  const bool finished = next.percent >= 100 && last_.percent < 100;
  if (!moved && !finished && (next.percent == last_.percent || now - lastAt_ < kInterval)) return;

  // What is left goes at the pace of what is done.
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (now - start_ >= kEstimateAfter && next.percent >= 1 && next.percent < 100) {
    // At 25 percent after 10 s this gives 10 * 75 / 25 = 30 s.
    next.left = static_cast<int64_t>(std::ceil(elapsed * (100 - next.percent) / next.percent));
  }
  last_ = next;
  lastAt_ = now;
  // Runs with mutex_ held, so the callback must not call back into this object.
  report_(next);
}

}  // namespace core
