#pragma once
// Character classes and display width of caption text.

#include <string_view>

namespace clip {

// Script property Han (ideographs, radicals, compatibility ideographs and
// the ideographic marks such as U+3005 and U+3007).
bool IsHan(char32_t character);

// Drawn two columns wide: Han, or the halfwidth and fullwidth forms block.
bool isFullWidth(char32_t character);

// Unicode white space: tab, line feed, vertical tab, form feed, carriage
// return, space, U+0085, U+00A0 and the space separators up to U+3000.
bool IsWhiteSpace(char32_t character);

// Punctuation at which a narration text is broken into captions.
bool IsSplitDelimiter(char32_t character);

// Punctuation taken out of a caption before it is written.
bool IsRemovedCharacter(char32_t character);

// 2 for each full-width character, 1 for any other character (an
// undecodable byte included).
int getDisplayWidth(std::string_view text);

// More than half of the characters other than the ASCII space are Han.
bool isMainlyChinese(std::string_view text);

// The text without white space at either end.
std::string_view TrimSpace(std::string_view text);

}  // namespace clip
