#pragma once
// The settings file's YAML form: a mapping of the eight keys in the record's
// order, one per line, plain scalars, an empty text written as "".

#include <string>
#include <string_view>

#include "common/base/result.h"
#include "app/config/config.h"

namespace config {

base::Result<std::string> EncodeConfigYaml(const Config& config);

// The record as far as it could be read, and the decoder's complaint (empty
// when there was none). A syntax error leaves every field zero; a key whose
// value has the wrong type stays zero while the others load; unknown keys are
// ignored.
struct DecodedConfig {
  Config config;
  std::string error;
};
DecodedConfig DecodeConfigYaml(std::string_view text);

}  // namespace config
