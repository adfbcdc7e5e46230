#pragma once
// The file name of a finished narrated video.

#include <string>

#include "app/types/records.h"
#include "common/base/result.h"

namespace narrate {

// The stem of the material's label: its last "/"-separated part without its
// extension. "\" does not separate parts but does end the extension search.
std::string RemarksStem(const std::string& remarks);

// The stem as one plain file name: without "/", "\" and control characters;
// empty when nothing usable is left ("", "." or "..").
std::string PlainStem(const std::string& stem);

// Picks the finished video's name in the output folder and reserves it by
// creating the (empty) file, so that two tasks never pick the same file: a
// random UUID name when the material has no usable label; otherwise the
// label's stem with ".mp4", or "<stem>_<task id>.mp4" when the first name is
// taken (an older output of the same task is then overwritten). Gives the
// name; fails when the folder or the file cannot be made.
base::Result<std::string> GenerateOutputFileName(const types::ClipNarrate& bundle);

}  // namespace narrate
