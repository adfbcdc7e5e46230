#include "app/narrate/audio_duration.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "app/duration/probe.h"
#include "app/narrate/media_path.h"

namespace narrate {

namespace {

constexpr std::size_t kProbeSlots = 10;

// Keeps the first error offered; later ones are dropped.
class FirstError {
 public:
  void Offer(base::Error error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  std::optional<base::Error> Take() {
    std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::mutex mutex_;
  std::optional<base::Error> error_;
};

}  // namespace

base::Status GetAudioDuration(std::vector<types::NarrateSegment>& segments) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].OST == 0 && !segments[i].SpeechDir.empty()) positions.push_back(i);
  }

  // Ten workers share the probes, so at most ten run at once. Each writes
  // only the AudioDuration of the segments it took.
  std::atomic<std::size_t> next = 0;
  FirstError firstError;
  auto probeAll = [&] {
    for (std::size_t n = next++; n < positions.size(); n = next++) {
      types::NarrateSegment& segment = segments[positions[n]];
      base::Result<double> seconds = base::Fail("");
      if (auto checked = CheckMediaPath(segment.SpeechDir); checked) {
        seconds = duration::GetVideoDuration(segment.SpeechDir);
      } else {
        seconds = base::Fail(checked.error());
      }
      if (seconds) {
        segment.AudioDuration = *seconds;
      } else {
        firstError.Offer(seconds.error());
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    std::size_t count = std::min(kProbeSlots, positions.size());
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(probeAll);
  }  // the workers are joined here

  if (auto error = firstError.Take()) return base::Fail(std::move(*error));
  return {};
}

}  // namespace narrate
