/*
 * Cleans caption text in two passes that do not call each other: one blanks out undecodable bytes,
 * the other strips punctuation and then fixes the spacing by script.
 */
#include "app/clip/subtitle_clean.h"

#include "app/clip/subtitle_chars.h"
#include "app/clip/subtitle_utf8.h"

namespace clip {

namespace {

// Keeps every white space character except the ASCII space.
std::string DropAsciiSpaces(const std::string& text) {
  std::string result;
  for (char byte : text) {
    // No multi-byte UTF-8 sequence contains the byte 0x20, so comparing bytes cannot split a
    // character.
    if (byte != ' ') result += byte;
  }
  return result;
}

// One ASCII space for each run of white space, none at either end.
std::string CollapseWhiteSpace(const std::string& text) {
  std::string result;
  bool spacePending = false;
  for (const Character& c : DecodeCharacters(text)) {
    if (IsWhiteSpace(c.code)) {
      // Stays false while nothing is kept, which drops leading white space; a trailing run is
      // never written because only a later character emits the space.
      spacePending = !result.empty();
      continue;
    }
    if (spacePending) result += ' ';
    spacePending = false;
    result += c.bytes;
  }
  return result;
}

}  // namespace

std::string sanitizeText(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string result;
  for (const Character& c : DecodeCharacters(text)) {
    if (c.code == kReplacementChar) {
      result += ' ';
    } else {
      result += c.bytes;
    }
  }
  return result;
}

std::string filterPunctuationAndSpecialChars(std::string_view text) {
  // Punctuation counts here: "你好吗,ok" is 3 Han of 6, not over half, though 3 of 5 once the comma
  // is gone.
  const bool mainlyChinese = isMainlyChinese(text);
  std::string kept;
  for (const Character& c : DecodeCharacters(text)) {
    if (!IsRemovedCharacter(c.code)) kept += c.bytes;
  }
  // Collapsing after the removal also closes gaps it leaves: "a , b" becomes "a b".
  return mainlyChinese ? DropAsciiSpaces(kept) : CollapseWhiteSpace(kept);
}

}  // namespace clip
