#pragma once
// Colours and alignment of the subtitle style in ASS terms.

#include <string>
#include <string_view>

namespace clip {

// A web colour "#RRGGBB" or "RRGGBB" as the ASS colour "&H00BBGGRR", the
// digits copied as written. Empty, "transparent" and anything unreadable
// give "&H00000000".
std::string ConvertColor(std::string_view colour);

// The ASS numpad alignment for a subtitle position: top and customize 8,
// left 4, center 5, right 6, anything else (bottom, lower, empty) 2.
int getAlignment(std::string_view position);

}  // namespace clip
