/*
 * Copies the same eight style fields each way. ApplyClipSubtitle should be given the record the
 * style came from, since the blur settings exist only there; a new shared field belongs in both
 * functions.
 */
#include "types/subtitle_style.h"

namespace types {

clip::Subtitle ToClipSubtitle(const Subtitle& style) {
  clip::Subtitle out;
  out.Font = style.Font;
  out.FontSize = style.FontSize;
  out.Position = style.Position;
  out.PositionY = style.PositionY;
  out.Color = style.Color;
  out.StrokeColor = style.StrokeColor;
  out.StrokeWidth = style.StrokeWidth;
  out.BgColor = style.BgColor;
  return out;
}

void ApplyClipSubtitle(const clip::Subtitle& built, Subtitle& style) {
  style.Font = built.Font;
  style.FontSize = built.FontSize;
  style.Position = built.Position;
  style.PositionY = built.PositionY;
  style.Color = built.Color;
  style.StrokeColor = built.StrokeColor;
  style.StrokeWidth = built.StrokeWidth;
  style.BgColor = built.BgColor;
}

}  // namespace types
