#pragma once
// Narration text helpers of the writers: how long a text takes to speak and
// how to cut it into pieces that fit a shot, on UTF-8 character boundaries.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace localservice::writers {

// The text's spoken length in characters: a Chinese (or any non-ASCII)
// character counts 1, an ASCII letter or digit 0.4, blanks and marks 0.
double SpokenLength(std::string_view text);

// Sentences, each ending with its own mark (。！？!?；;… or a line break).
std::vector<std::string> SplitSentences(std::string_view text);

// Takes from the front of `pieces` what fits in `capacity` characters: whole
// pieces while they fit; a first piece that is too long alone is split at its
// last comma that fits (the rest goes back to the front), or else cut.
// Gives "" only when `pieces` is empty.
std::string TakeFitting(std::deque<std::string>& pieces, double capacity);


// The text cut to `capacity` characters as above; nothing is put back.
std::string Fit(std::string_view text, double capacity);

}  // namespace localservice::writers
