/*
 * Measures narration text by how long it takes to speak and cuts it to a given capacity. Text is
 * first split into views of single UTF-8 characters, which are then weighed; cuts fall between
 * these views, so a well-formed character is not torn apart. SplitSentences makes the pieces that
 * TakeFitting can consume from the front of a queue, while Fit cuts one text and drops the
 * remainder. Both leave the choice of the cutting point to SplitToFit.
 */
#include "service/writers/text.h"
#include "common/base/text.h"

#include <algorithm>

namespace localservice::writers {

namespace {

// Length in bytes of the UTF-8 character that starts with `lead`.
size_t CharLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A stray continuation or invalid byte counts as one character, so the walk still moves on.
  return 1;
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  for (size_t i = 0; i < text.size();) {
    // A character cut off at the end of the text is shortened to the bytes that are there.
    size_t length = std::min(CharLength(static_cast<unsigned char>(text[i])), text.size() - i);
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

double Weight(std::string_view character) {
  if (character.size() > 1) {
    // Chinese and full-width punctuation marks take no time of their own.
    static const std::string_view kMarks[] = {"，", "。", "！", "？", "；", "：", "、", "“", "”", "‘", "’",
                                              "（", "）", "《", "》", "…", "—", "　"};
    return std::find(std::begin(kMarks), std::end(kMarks), character) == std::end(kMarks) ? 1.0 : 0.0;
  }
  // std::isalnum is undefined for negative values, which a plain char can hold.
  unsigned char c = static_cast<unsigned char>(character[0]);
  return std::isalnum(c) ? 0.4 : 0.0;
}

bool EndsSentence(std::string_view character) {
  return character == "。" || character == "！" || character == "？" || character == "；" || character == "…" ||
         character == "!" || character == "?" || character == ";" || character == "\n";
}

bool IsComma(std::string_view character) {
  return character == "，" || character == "、" || character == "," || character == "：" || character == ":";
}

// Splits `text` where it is longest yet fits: after the last comma that fits,
// else after the last character that fits. Gives the head and the rest.
std::pair<std::string, std::string> SplitToFit(std::string_view text, double capacity) {
  std::vector<std::string_view> characters = Characters(text);
  double used = 0;
  size_t lastFitting = 0, lastComma = 0, bytes = 0;
  for (std::string_view character : characters) {
    used += Weight(character);
    // Marks weigh nothing, so a comma right after the last fitting character still fits. With
    // capacity 3, "你好，世界" fits up to 世, but the cut goes back to the comma: "你好，" and "世界".
    if (used > capacity) break;
    bytes += character.size();
    lastFitting = bytes;
    if (IsComma(character)) lastComma = bytes;
  }
  size_t cut = lastComma > 0 ? lastComma : lastFitting;
  // Happens when the first character alone is too long, such as a Chinese one at capacity 0.5; the
  // head then exceeds the capacity.
  if (cut == 0 && !characters.empty()) cut = characters[0].size();  // always make progress
  return {std::string(base::Trim(text.substr(0, cut))), std::string(base::Trim(text.substr(cut)))};
}

}  // namespace

double SpokenLength(std::string_view text) {
  double length = 0;
  for (std::string_view character : Characters(text)) length += Weight(character);
  return length;
}

std::vector<std::string> SplitSentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::string current;
  for (std::string_view character : Characters(text)) {
    current += character;
    if (EndsSentence(character)) {
      // A run of marks splits after the first: "真的？！" gives "真的？" and "！". Pieces that trim to
      // nothing are dropped.
      if (std::string sentence(base::Trim(current)); !sentence.empty()) sentences.push_back(sentence);
      current.clear();
    }
  }
  // Text after the last mark still counts as a sentence.
  if (std::string sentence(base::Trim(current)); !sentence.empty()) sentences.push_back(sentence);
  return sentences;
}

std::string TakeFitting(std::deque<std::string>& pieces, double capacity) {
  std::string taken;
  double used = 0;
  while (!pieces.empty()) {
    double length = SpokenLength(pieces.front());
    if (used + length <= capacity) {
      taken += pieces.front();
      used += length;
      pieces.pop_front();
      continue;
    }
    // Only a piece that comes first is split. After whole pieces were taken, one that does not fit
    // waits uncut: with capacity 10, pieces of 6 and 7 go out in two calls.
    if (taken.empty()) {
      auto [head, rest] = SplitToFit(pieces.front(), capacity);
      pieces.pop_front();
      if (!rest.empty()) pieces.push_front(rest);
      taken = head;
    }
    break;
  }
  return taken;
}

std::string Fit(std::string_view text, double capacity) {
  if (SpokenLength(text) <= capacity) return std::string(base::Trim(text));
  return SplitToFit(text, capacity).first;
}

}  // namespace localservice::writers
