/*
 * Turns an analysis into candidate shots and picks those that fill a wanted length. CandidateShots
 * builds ranges from the cuts, evens out their lengths and scores each one with the help of
 * MeanLoudness. ChooseShots starts from that list, takes lively shots spread across the film, then
 * adds or trims to approach the target. CheckRequest should pass first, since the other steps rely
 * on a duration above zero.
 */
#include "service/writers/shots.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace localservice::writers {

double MeanLoudness(const analysis::Analysis& analysis, double start, double end) {
  if (analysis.loudness.empty()) return -90;
  // The list is indexed by whole seconds, and a partly covered second counts in full: 2.5 to 4.2
  // averages entries 2, 3 and 4.
  size_t first = static_cast<size_t>(std::max(0.0, std::floor(start)));
  size_t last = std::min(analysis.loudness.size(), static_cast<size_t>(std::ceil(end)));
  // Reached when the range is empty or begins past the last entry; the nearest existing entry
  // stands in and a division by zero is avoided.
  if (first >= last) return analysis.loudness[std::min(first, analysis.loudness.size() - 1)];
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += analysis.loudness[i];
  return sum / static_cast<double>(last - first);
}

std::vector<Candidate> CandidateShots(const analysis::Analysis& analysis) {
  std::vector<double> bounds = {0};
  for (double cut : analysis.cuts) {
    // Keeps the bounds strictly rising: a cut at 0, a repeated one or one at the film's end would
    // create an empty range.
    if (cut > bounds.back() && cut < analysis.duration) bounds.push_back(cut);
  }
  bounds.push_back(analysis.duration);

  // Merge shots shorter than the minimum into the next one (the last into
  // the previous), then split those longer than the maximum evenly.
  std::vector<std::pair<double, double>> ranges;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    // The test looks at the range before, so a short one grows until it reaches the minimum. With
    // cuts at 1 and 5, the range 0 to 1 becomes 0 to 5.
    if (!ranges.empty() && ranges.back().second - ranges.back().first < kMinShotSeconds) {
      ranges.back().second = bounds[i + 1];
    } else {
      ranges.emplace_back(bounds[i], bounds[i + 1]);
    }
  }
  if (ranges.size() > 1 && ranges.back().second - ranges.back().first < kMinShotSeconds) {
    ranges[ranges.size() - 2].second = ranges.back().second;
    ranges.pop_back();
  }

  std::vector<Candidate> shots;
  for (auto [start, end] : ranges) {
    // A 20-second range gives ceil(20 / 8) = 3 pieces of about 6.7 seconds. A range is split only
    // above 8 seconds, so its pieces stay longer than 4 and can't fall below the minimum.
    int pieces = std::max(1, static_cast<int>(std::ceil((end - start) / kMaxShotSeconds)));
    double step = (end - start) / pieces;
    for (int p = 0; p < pieces; ++p) {
      Candidate shot;
      shot.start = start + step * p;
      shot.end = p + 1 == pieces ? end : start + step * (p + 1);
      shots.push_back(shot);
    }
  }

  for (Candidate& shot : shots) {
    shot.loudness = MeanLoudness(analysis, shot.start, shot.end);
    double centre = (shot.start + shot.end) / 2;
    int nearby = static_cast<int>(std::count_if(analysis.cuts.begin(), analysis.cuts.end(),
                                                [&](double cut) { return std::abs(cut - centre) <= 10; }));
    // Both terms run up to 1 for levels from -90 to 0 dB. At -30 dB with 4 cuts within 10 seconds
    // of the centre, the score is 0.67 + 0.4 = 1.07.
    shot.liveliness = (shot.loudness + 90) / 90 + std::min(1.0, nearby / 10.0);
    shot.dialogue = std::any_of(analysis.lines.begin(), analysis.lines.end(), [&](const analysis::DialogueLine& line) {
      return line.end > shot.start && line.start < shot.end;
    });
  }
  return shots;
}

std::vector<Candidate> ChooseShots(const analysis::Analysis& analysis, double target) {
  std::vector<Candidate> shots = CandidateShots(analysis);
  target = std::clamp(target, 1.0, analysis.duration);
  double total = 0;
  for (const Candidate& shot : shots) total += shot.end - shot.start;
  if (total <= target + 0.001) return shots;

  double average = total / static_cast<double>(shots.size());
  // With shots averaging 6 seconds, a target of 60 gives 10 stretches, each to supply one shot.
  size_t stretches = std::clamp<size_t>(static_cast<size_t>(std::lround(target / average)), 1, shots.size());
  std::vector<bool> taken(shots.size(), false);
  for (size_t s = 0; s < stretches; ++s) {
    double from = analysis.duration * static_cast<double>(s) / static_cast<double>(stretches);
    double to = analysis.duration * static_cast<double>(s + 1) / static_cast<double>(stretches);
    std::optional<size_t> best;
    for (size_t i = 0; i < shots.size(); ++i) {
      double centre = (shots[i].start + shots[i].end) / 2;
      // Going by the centre puts a shot in one stretch only, even if it crosses a border. A
      // stretch without any centre supplies nothing, which the loop below makes up for.
      if (taken[i] || centre < from || centre >= to) continue;
      if (!best || shots[i].liveliness > shots[*best].liveliness) best = i;
    }
    if (best) taken[*best] = true;
  }

  // Too short: add the liveliest shots left; too long: trim the longest.
  auto length = [&] {
    double sum = 0;
    for (size_t i = 0; i < shots.size(); ++i) sum += taken[i] ? shots[i].end - shots[i].start : 0;
    return sum;
  };
  // Falling short by up to one second is accepted. The loop also ends when no shot is left to add.
  while (length() < target - kMinShotSeconds / 2) {
    std::optional<size_t> best;
    for (size_t i = 0; i < shots.size(); ++i) {
      if (!taken[i] && (!best || shots[i].liveliness > shots[*best].liveliness)) best = i;
    }
    if (!best) break;
    taken[*best] = true;
  }
  // Collected by index, so shots added late still land in time order.
  std::vector<Candidate> chosen;
  for (size_t i = 0; i < shots.size(); ++i) {
    if (taken[i]) chosen.push_back(shots[i]);
  }
  // The excess is counted down by hand because length() reads the untrimmed `shots`. The longest
  // shot gives up all it can, down to one second, before another is touched: 8 and 5 seconds for a
  // target of 10 become 5 and 5.
  for (double excess = length() - target; excess > 0.05;) {
    auto longest = std::max_element(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) {
      return a.end - a.start < b.end - b.start;
    });
    double room = (longest->end - longest->start) - kMinShotSeconds / 2;
    if (room <= 0.05) break;
    double cut = std::min(room, excess);
    longest->end -= cut;
    excess -= cut;
  }
  return chosen;
}

base::Status CheckRequest(const ScriptRequest& request) {
  // Written as a negation so that a NaN duration is refused too.
  if (!(request.analysis.duration > 0)) return base::Fail("素材尚未分析，无法生成分镜");
  if (request.plan < 1 || request.plan > 3) return base::Fail("分镜方案无效: {}", request.plan);
  return {};
}

}  // namespace localservice::writers
