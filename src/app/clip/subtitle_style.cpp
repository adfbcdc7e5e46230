#include "app/clip/subtitle_style.h"

#include <algorithm>
#include <array>
#include <utility>

namespace clip {

namespace {

constexpr std::string_view kNoColour = "&H00000000";

// "&H00" + blue + green + red, from the six digits RRGGBB.
std::string ReorderDigits(std::string_view rgb) {
  std::string colour = "&H00";
  colour += rgb.substr(4, 2);
  colour += rgb.substr(2, 2);
  colour += rgb.substr(0, 2);
  return colour;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string ConvertColor(std::string_view colour) {
  // With a leading "#" the digits are taken as they are, unchecked.
  if (colour.size() == 7 && colour.front() == '#') return ReorderDigits(colour.substr(1));
  if (colour.size() == 6 && std::all_of(colour.begin(), colour.end(), IsHexDigit)) return ReorderDigits(colour);
  return std::string(kNoColour);
}

int getAlignment(std::string_view position) {
  constexpr std::array<std::pair<std::string_view, int>, 5> kAlignments{{
      {"top", 8},
      {"customize", 8},
      {"left", 4},
      {"right", 6},
      {"center", 5},
  }};
  for (const auto& [name, alignment] : kAlignments) {
    if (position == name) return alignment;
  }
  return 2;  // bottom, lower and anything unknown
}

}  // namespace clip
