#pragma once
// JSON forms of the narration records, and decoding from JSON text.
//
// Reading: a missing or null key leaves the field at its zero value, unknown
// keys are ignored, and a value of the wrong kind is an error. The
// nlohmann from_json functions throw on such an error; the Decode functions
// catch it and give it back as an error value, which callers should prefer.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "types/records.h"

namespace types {

void to_json(nlohmann::json& j, const Material& r);
void from_json(const nlohmann::json& j, Material& r);
void to_json(nlohmann::json& j, const NarrateTask& r);
void from_json(const nlohmann::json& j, NarrateTask& r);
void to_json(nlohmann::json& j, const NarrateSegment& r);
void from_json(const nlohmann::json& j, NarrateSegment& r);
void to_json(nlohmann::json& j, const Voice& r);
void from_json(const nlohmann::json& j, Voice& r);
void to_json(nlohmann::json& j, const VoiceDeploy& r);
void from_json(const nlohmann::json& j, VoiceDeploy& r);
void to_json(nlohmann::json& j, const Subtitle& r);
void from_json(const nlohmann::json& j, Subtitle& r);
void to_json(nlohmann::json& j, const ClipNarrate& r);
void from_json(const nlohmann::json& j, ClipNarrate& r);

// Thrown by the from_json functions for a value of the wrong kind.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The reading rules above, for records kept in other folders (the queued
// task, the stop command): the value must be an object, and a missing or
// null key leaves the field as it is. They throw DecodeError.
void RequireObject(const nlohmann::json& j, const char* record);
void ReadField(const nlohmann::json& j, const char* record, const char* key, int64_t& out);
void ReadField(const nlohmann::json& j, const char* record, const char* key, bool& out);

// The text of a parse or read failure, without the JSON library's own
// error-number prefix.
std::string DecodeErrorText(const std::exception& failure);

// Parses JSON text. Empty text is an error.
base::Result<nlohmann::json> ParseJson(std::string_view text);

// Reads a record from an already parsed JSON value. The error's text names
// the field and the kinds, e.g.
// "json: cannot unmarshal string into field Subtitle.fontsize of type int".
template <class T>
base::Result<T> DecodeValue(const nlohmann::json& j) {
  try {
    return j.get<T>();
  } catch (const std::exception& failure) {
    return base::Fail(base::Error(DecodeErrorText(failure)));
  }
}

// Parses JSON text and reads a record from it.
template <class T>
base::Result<T> Decode(std::string_view text) {
  auto parsed = ParseJson(text);
  if (!parsed) return std::unexpected(parsed.error());
  return DecodeValue<T>(*parsed);
}

}  // namespace types
