#pragma once
// Measuring every narrated segment's speech before the clip ranges are
// computed.

#include <vector>

#include "common/base/result.h"
#include "app/types/records.h"

namespace narrate {

// Probes the speech file of every narrated segment that has one, at most ten
// at a time, and writes its AudioDuration. Other segments keep the
// AudioDuration they came with. When probes fail, the first failure is given
// after all probes have ended.
base::Status GetAudioDuration(std::vector<types::NarrateSegment>& segments);

}  // namespace narrate
