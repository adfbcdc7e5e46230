#pragma once
// Cleaning caption text before it goes into the script.

#include <string>
#include <string_view>

namespace clip {

// Valid UTF-8 is returned unchanged; otherwise every undecodable byte and
// every U+FFFD becomes an ASCII space.
std::string sanitizeText(std::string_view text);

// Removes the split punctuation, the apostrophe and curly quotes. Mainly
// Chinese text (judged before the removal) then loses its ASCII spaces;
// other text gets its white space runs collapsed to one space and trimmed.
std::string filterPunctuationAndSpecialChars(std::string_view text);

}  // namespace clip
