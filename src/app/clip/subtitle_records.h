#pragma once
// One caption entry of a segment, as the subtitle builder makes it. The
// builder reads the user's style from the narration record types::Subtitle
// and the output geometry from duration::VideoInfo.

#include <string>

namespace clip {

// One caption line with its times, both in the "00:00:00.00" form.
struct CaptionEntry {
  std::string start;
  std::string end;
  std::string text;

  bool operator==(const CaptionEntry&) const = default;
};

}  // namespace clip
