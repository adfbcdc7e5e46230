#include "app/clip/subtitle_split.h"

#include <cstdlib>

#include "app/clip/subtitle_chars.h"
#include "app/clip/subtitle_utf8.h"

namespace clip {

namespace {

// Moves the trimmed buffer into the result when anything is left of it.
void FlushPiece(std::string& buffer, std::vector<std::string>& pieces) {
  std::string_view trimmed = TrimSpace(buffer);
  if (!trimmed.empty()) pieces.emplace_back(trimmed);
  buffer.clear();
}

// Character index of the boundary where the text is cut in two halves of
// nearly equal display width (differing by at most 2).
std::size_t FindSplitPoint(const std::vector<Character>& characters, int totalWidth) {
  std::size_t point = characters.size() / 2;
  int left = 0;
  for (std::size_t i = 0; i < point; ++i) left += isFullWidth(characters[i].code) ? 2 : 1;
  while (std::abs(left - (totalWidth - left)) > 2) {
    if (left < totalWidth / 2) {
      left += isFullWidth(characters[point].code) ? 2 : 1;
      ++point;
    } else {
      --point;
      left -= isFullWidth(characters[point].code) ? 2 : 1;
    }
  }
  return point;
}

}  // namespace

std::vector<std::string> intelligentSplit(std::string_view text) {
  std::vector<std::string> pieces;
  std::string buffer;
  for (const Character& c : DecodeCharacters(text)) {
    if (IsSplitDelimiter(c.code)) {
      FlushPiece(buffer, pieces);
    } else if (c.code != ' ') {
      buffer += c.bytes;
    } else if (buffer.empty()) {
      // a space at the start of a piece is dropped
    } else if (isMainlyChinese(buffer)) {
      FlushPiece(buffer, pieces);
    } else {
      buffer += ' ';
    }
  }
  FlushPiece(buffer, pieces);
  return pieces;
}

std::vector<std::string> splitEvenly(std::string_view text, int maxWidth) {
  const int width = getDisplayWidth(text);
  if (width <= maxWidth) return {std::string(text)};

  const std::vector<Character> characters = DecodeCharacters(text);
  // With a limit below 2 even a lone character is too wide, and a cut at
  // either end would recurse on the same text; such a line stays whole.
  const std::size_t point = FindSplitPoint(characters, width);
  if (point == 0 || point == characters.size()) return {std::string(text)};

  const std::size_t cut = static_cast<std::size_t>(characters[point].bytes.data() - text.data());
  std::vector<std::string> lines = splitEvenly(TrimSpace(text.substr(0, cut)), maxWidth);
  for (std::string& line : splitEvenly(TrimSpace(text.substr(cut)), maxWidth)) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> mergeShortSegments(const std::vector<std::string>& list, int maxWidth) {
  if (list.size() < 2) return list;

  std::vector<std::string> merged;
  std::string pending;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string piece = list[i];
    if (!pending.empty()) {
      if (!isMainlyChinese(piece) && !isMainlyChinese(pending)) {
        std::string joined = pending + " " + piece;
        if (getDisplayWidth(joined) > maxWidth) {
          merged.push_back(pending);
        } else {
          piece = std::move(joined);
        }
      } else {
        merged.push_back(pending);
      }
    }
    if (i + 1 == list.size() && !piece.empty()) merged.push_back(piece);
    pending = std::move(piece);
  }
  return merged;
}

}  // namespace clip
