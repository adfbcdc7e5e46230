#pragma once
// Breaking a narration text into caption lines that fit a display width.

#include <string>
#include <string_view>
#include <vector>

namespace clip {

// Breaks the text at punctuation (which is dropped) and, inside mainly
// Chinese text, at ASCII spaces. Pieces are trimmed; empty pieces are left out.
std::vector<std::string> intelligentSplit(std::string_view text);

// Halves a line wider than maxWidth near the middle of its display width,
// recursively, until every line fits. A single character is never cut.
std::vector<std::string> splitEvenly(std::string_view text, int maxWidth);

// Joins neighbouring pieces that are not mainly Chinese with one space while
// the joined line still fits maxWidth.
std::vector<std::string> mergeShortSegments(const std::vector<std::string>& list, int maxWidth);

}  // namespace clip
