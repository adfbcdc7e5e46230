#include "app/clip/subtitle_chars.h"

#include <algorithm>
#include <array>

#include "app/clip/subtitle_utf8.h"

namespace clip {

namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Code points with Script=Han in Unicode 15.1 (Scripts.txt), in order.
constexpr std::array<CodeRange, 22> kHanRanges{{
    {0x2E80, 0x2E99},    // CJK radicals supplement
    {0x2E9B, 0x2EF3},    // CJK radicals supplement
    {0x2F00, 0x2FD5},    // Kangxi radicals
    {0x3005, 0x3005},    // ideographic iteration mark
    {0x3007, 0x3007},    // ideographic number zero
    {0x3021, 0x3029},    // Hangzhou numerals one to nine
    {0x3038, 0x303B},    // Hangzhou numerals ten to thirty, vertical iteration mark
    {0x3400, 0x4DBF},    // extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xF900, 0xFA6D},    // compatibility ideographs
    {0xFA70, 0xFAD9},    // compatibility ideographs
    {0x16FE2, 0x16FE3},  // old Chinese hook and iteration marks
    {0x16FF0, 0x16FF1},  // Vietnamese alternate reading marks
    {0x20000, 0x2A6DF},  // extension B
    {0x2A700, 0x2B739},  // extension C
    {0x2B740, 0x2B81D},  // extension D
    {0x2B820, 0x2CEA1},  // extension E
    {0x2CEB0, 0x2EBE0},  // extension F
    {0x2EBF0, 0x2EE5D},  // extension I
    {0x2F800, 0x2FA1D},  // compatibility ideographs supplement
    {0x30000, 0x3134A},  // extension G
    {0x31350, 0x323AF},  // extension H
}};

template <std::size_t N>
bool InRanges(const std::array<CodeRange, N>& ranges, char32_t character) {
  // First range whose end is not before the character.
  auto it = std::lower_bound(ranges.begin(), ranges.end(), character,
                             [](const CodeRange& range, char32_t c) { return range.last < c; });
  return it != ranges.end() && it->first <= character;
}

bool IsAnyOf(char32_t character, std::u32string_view set) { return set.find(character) != std::u32string_view::npos; }

// ASCII ? , . ; : ! " and the Chinese pause, ellipsis and full-width ？，。；：！
constexpr std::u32string_view kSplitDelimiters = U"?,.;:!\"\u3001\u2026\uFF1F\uFF0C\u3002\uFF1B\uFF1A\uFF01";

// The apostrophe and the curly quotes “ ” ‘ ’.
constexpr std::u32string_view kQuotes = U"'\u201C\u201D\u2018\u2019";

}  // namespace

bool IsHan(char32_t character) { return InRanges(kHanRanges, character); }

bool isFullWidth(char32_t character) { return IsHan(character) || (character >= 0xFF00 && character <= 0xFFEF); }

bool IsWhiteSpace(char32_t character) {
  if (character <= 0xFF) {
    return character == ' ' || (character >= '\t' && character <= '\r') || character == 0x85 || character == 0xA0;
  }
  return character == 0x1680 || (character >= 0x2000 && character <= 0x200A) || character == 0x2028 ||
         character == 0x2029 || character == 0x202F || character == 0x205F || character == 0x3000;
}

bool IsSplitDelimiter(char32_t character) { return IsAnyOf(character, kSplitDelimiters); }

bool IsRemovedCharacter(char32_t character) { return IsSplitDelimiter(character) || IsAnyOf(character, kQuotes); }

int getDisplayWidth(std::string_view text) {
  int width = 0;
  for (const Character& c : DecodeCharacters(text)) width += isFullWidth(c.code) ? 2 : 1;
  return width;
}

bool isMainlyChinese(std::string_view text) {
  int counted = 0;
  int han = 0;
  for (const Character& c : DecodeCharacters(text)) {
    if (c.code == ' ') continue;
    ++counted;
    if (IsHan(c.code)) ++han;
  }
  return counted > 0 && static_cast<double>(han) / counted > 0.5;
}

std::string_view TrimSpace(std::string_view text) {
  const std::vector<Character> characters = DecodeCharacters(text);
  auto isSpace = [](const Character& c) { return IsWhiteSpace(c.code); };
  auto first = std::find_if_not(characters.begin(), characters.end(), isSpace);
  if (first == characters.end()) return text.substr(text.size());
  auto last = std::find_if_not(characters.rbegin(), characters.rend(), isSpace);
  const char* begin = first->bytes.data();
  const char* end = last->bytes.data() + last->bytes.size();
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace clip
