/*
 * Prepares caption text in two independent steps. sanitizeText repairs broken UTF-8, and
 * filterPunctuationAndSpecialChars drops unwanted characters and then settles the spacing by
 * language.
 */
#include "clip/subtitle_clean.h"

#include "clip/subtitle_chars.h"
#include "clip/subtitle_utf8.h"

namespace clip {

namespace {

// Keeps every white space character except the ASCII space.
std::string dropAsciiSpaces(const std::string& text) {
  std::string result;
  for (char byte : text) {
    if (byte != ' ') result += byte;
  }
  return result;
}

// One ASCII space for each run of white space, none at either end.
std::string collapseWhiteSpace(const std::string& text) {
  std::string result;
  // A run of white space is only noted here and written before the next visible character, so a
  // trailing run vanishes: " a \t b " becomes "a b".
  bool spacePending = false;
  for (const Character& c : decodeCharacters(text)) {
    if (isWhiteSpace(c.code)) {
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
  if (isValidUtf8(text)) return std::string(text);
  std::string result;
  for (const Character& c : decodeCharacters(text)) {
    if (c.code == kReplacementChar) {
      result += ' ';
    } else {
      result += c.bytes;
    }
  }
  return result;
}

std::string filterPunctuationAndSpecialChars(std::string_view text) {
  // The language is judged on the unfiltered text, because the removal below changes the mix of
  // characters.
  const bool mainlyChinese = isMainlyChinese(text);
  std::string kept;
  for (const Character& c : decodeCharacters(text)) {
    if (!isRemovedCharacter(c.code)) kept += c.bytes;
  }
  return mainlyChinese ? dropAsciiSpaces(kept) : collapseWhiteSpace(kept);
}

}  // namespace clip
