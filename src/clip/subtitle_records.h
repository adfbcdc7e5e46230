#pragma once
// The records the subtitle builder reads: the user's subtitle style and one
// caption entry of a segment. The output geometry is duration::VideoInfo.

#include <string>

namespace clip {

// Subtitle style chosen by the user (the fields the builder reads).
struct Subtitle {
  std::string Font;       // font name; empty means the default font
  int FontSize = 0;       // configured size, for a 1600-pixel frame
  std::string Position;   // "top", "center", "left", "right", "lower", "bottom", "customize", ...
  double PositionY = 0;   // vertical offset in percent of the output height
  std::string Color;      // text colour, web form
  std::string StrokeColor;
  int StrokeWidth = 0;    // outline width; 0 draws an opaque box instead
  std::string BgColor;    // box colour; empty or "transparent" for none
};

// One caption line with its times, both in the "00:00:00.00" form.
struct CaptionEntry {
  std::string start;
  std::string end;
  std::string text;

  bool operator==(const CaptionEntry&) const = default;
};

}  // namespace clip
