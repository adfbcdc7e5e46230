#pragma once
// UTF-8 decoding for the subtitle builder. A byte that does not start a
// well-formed sequence is one character on its own, read as U+FFFD.

#include <string_view>
#include <vector>

namespace clip {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One character of a text: its code point and the bytes it occupies.
struct Character {
  char32_t code;
  std::string_view bytes;
};

// Decodes the character at `pos`; never reads past the end of `text`.
Character DecodeCharacter(std::string_view text, std::size_t pos);

// All characters of the text, in order; their bytes cover the text exactly.
std::vector<Character> DecodeCharacters(std::string_view text);

// Whether the whole text is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace clip
