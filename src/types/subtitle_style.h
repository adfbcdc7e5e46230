#pragma once
// Moving the subtitle style between the narration record and the subtitle
// builder's own smaller record, which fills in its defaults.

#include "clip/subtitle_records.h"
#include "types/records.h"

namespace types {

// The eight style fields that the subtitle builder reads.
clip::Subtitle ToClipSubtitle(const Subtitle& style);

// Writes the builder's (possibly defaulted) style fields back, keeping the
// blur fields, which the builder does not know.
void ApplyClipSubtitle(const clip::Subtitle& built, Subtitle& style);

}  // namespace types
