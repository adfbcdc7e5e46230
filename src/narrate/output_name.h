#pragma once
// The file name of a finished narrated video.

#include <string>

#include "types/records.h"

namespace narrate {

// The stem of the material's label: its last "/"-separated part without its
// extension. "\" does not separate parts but does end the extension search.
std::string RemarksStem(const std::string& remarks);

// A random UUID name when the material has no label; otherwise the label's
// stem with ".mp4", or "<stem>_<task id>.mp4" when the output folder already
// holds the first name.
std::string GenerateOutputFileName(const types::ClipNarrate& bundle);

}  // namespace narrate
