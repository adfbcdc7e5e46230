#pragma once
// Turning the script's source ranges into the ranges actually cut: each
// narrated clip gets its speech's length where the source allows, the main
// part of the script is laid one clip after the other along the source, and
// what cannot be placed is dropped. Pure computations, no media access.

#include <cstddef>
#include <vector>

#include "app/types/records.h"

namespace narrate {

// Rounds seconds to whole milliseconds, halves away from zero.
double Round3(double seconds);

// The position from which the script follows the source in order. Earlier
// segments are opening segments taken from anywhere in the source. 0 when
// the first 15 segments do not overlap; the number of segments when no
// position qualifies.
std::size_t FormalStartIndex(const std::vector<types::NarrateSegment>& segments);

// Computes ClipStart, ClipEnd, NewStart and AudioDuration of every kept
// segment and removes the others from the list, keeping the order.
// lastHandle is the task's LastHandle, sourceDuration the source's length in
// seconds. Segments without a range and empty narrations are handled here
// too: an empty narration makes a segment an original-sound one.
void ParseStartAndEndTime(std::vector<types::NarrateSegment>& segments, int lastHandle, double sourceDuration);

}  // namespace narrate
