#pragma once
// Reading numbers from the texts and JSON values that ffprobe prints.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/base/result.h"

namespace duration {

// The whole text as a decimal real ("2.5", "1e3"); anything else fails with
// `parsing "text": invalid syntax`.
base::Result<double> ParseReal(const std::string& text);

// The whole text as a decimal integer with an optional sign; anything else
// fails with `parsing "text": invalid syntax`.
base::Result<int64_t> ParseInteger(const std::string& text);

// A stream's width, height, sample rate or channel count: a JSON number with
// its fraction cut off toward zero; a JSON string read as a decimal integer
// (0 when it is not one); anything else 0.
int64_t NumberField(const nlohmann::json& value);

// A frame rate as "30000/1001", "25/1" or "25". Without "/" the text as a
// real; with exactly one "/" numerator over denominator when the denominator
// is above 0; 0 in every other case.
double ParseFrameRate(const std::string& text);

// A bit rate in bit/s as text, in whole kbit/s: "128000" gives 128; empty or
// not an integer gives 0.
int64_t KilobitsPerSecond(const std::string& text);

}  // namespace duration
