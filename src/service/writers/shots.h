#pragma once
// Shots as the analysis shows them, and the choice of the shots a script of
// a given length uses. Shared by the rules writer, the chat writer's prompt
// and the highlight summaries.

#include <vector>

#include "common/base/result.h"
#include "service/analysis/analysis.h"
#include "service/writers/writers.h"

namespace localservice::writers {

struct Candidate {
  double start = 0;
  double end = 0;
  double loudness = -90;  // mean level in dBFS; -90 without sound
  double liveliness = 0;  // 0..2: louder and more cuts nearby is livelier
  bool dialogue = false;  // a dialogue line is heard during it
};

inline constexpr double kMinShotSeconds = 2;
inline constexpr double kMaxShotSeconds = 8;

// The analysis' shots, with long ones split and short ones merged so that
// every shot lasts between the two limits (unless the film is shorter).
std::vector<Candidate> CandidateShots(const analysis::Analysis& analysis);

// Shots in time order whose lengths add up to about `target` seconds: the
// film is divided into as many stretches as the target needs and the
// liveliest shot of each stretch is taken.
std::vector<Candidate> ChooseShots(const analysis::Analysis& analysis, double target);

// Mean level of the seconds in [start, end); -90 when there is no sound.
double MeanLoudness(const analysis::Analysis& analysis, double start, double end);

// The checks common to every writer: an analysed material and a known plan.
base::Status CheckRequest(const ScriptRequest& request);

}  // namespace localservice::writers
