#pragma once
// Reading and writing records under their JSON keys, with one set of rules
// for every record: a missing or null key leaves the field at its zero value,
// unknown keys are ignored, a value of the wrong kind is an error, and an
// optional field is either sent as null or left out, as its record says.
//
// A record's from_json reads with RequireObject and ReadField, which throw
// DecodeError; callers decode with DecodeValue or Decode, which give that
// error back as a value. The texts name the record, the field and the kinds:
// "json: cannot unmarshal string into field Subtitle.fontsize of type int".

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace util {

// Thrown by the readers below for a value of the wrong kind.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws unless `j` is an object, naming the record it should have been.
void RequireObject(const nlohmann::json& j, const char* record);

// One present, non-null value read into a field of the record's type.
// Whole numbers only for integers: a fraction or a number outside the
// field's range is refused rather than cut.
void ReadValue(const nlohmann::json& value, const char* record, const char* key, std::string& out);
void ReadValue(const nlohmann::json& value, const char* record, const char* key, bool& out);
void ReadValue(const nlohmann::json& value, const char* record, const char* key, double& out);
void ReadValue(const nlohmann::json& value, const char* record, const char* key, int& out);
void ReadValue(const nlohmann::json& value, const char* record, const char* key, int64_t& out);

// Nested records and passed-through JSON read themselves.
template <class T>
void ReadValue(const nlohmann::json& value, const char*, const char*, T& out) {
  out = value.get<T>();
}

[[noreturn]] void ThrowWrongKind(const nlohmann::json& value, const char* record, const char* key,
                                 const char* wanted);

template <class T>
void ReadValue(const nlohmann::json& value, const char* record, const char* key, std::vector<T>& out) {
  if (!value.is_array()) ThrowWrongKind(value, record, key, "array");
  out.clear();
  for (const auto& element : value) out.push_back(element.template get<T>());
}

template <class T>
void ReadValue(const nlohmann::json& value, const char* record, const char* key, std::optional<T>& out) {
  T inner{};
  ReadValue(value, record, key, inner);
  out = std::move(inner);
}

// Reads the field under `key`; a missing or null key leaves it as it is (the
// caller starts from a zero record).
template <class T>
void ReadField(const nlohmann::json& j, const char* record, const char* key, T& out) {
  auto found = j.find(key);
  if (found == j.end() || found->is_null()) return;
  ReadValue(*found, record, key, out);
}

// Sends the key with null when the field has no value.
template <class T>
void WriteNullable(nlohmann::json& j, const char* key, const std::optional<T>& value) {
  j[key] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Leaves the key out when the field has no value.
template <class T>
void WriteOmittable(nlohmann::json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

// One field of a record: its JSON key and its member. An `omitEmpty` text
// is left out of the JSON when empty.
template <class Record, class T>
struct Field {
  const char* key;
  T Record::*member;
  bool omitEmpty = false;
};

template <class T>
void WriteField(nlohmann::json& j, const char* key, const T& value, bool omitEmpty) {
  if constexpr (requires { value.has_value(); }) {
    WriteNullable(j, key, value);
  } else if constexpr (requires { value.empty(); }) {
    if (!omitEmpty || !value.empty()) j[key] = value;
  } else {
    j[key] = value;
  }
}

// A record written and read by its one table of fields, so that each key is
// written once: to_json and from_json of a record call these two.
template <class Record, class... T>
void WriteFields(nlohmann::json& j, const Record& record, const std::tuple<Field<Record, T>...>& fields) {
  j = nlohmann::json::object();
  std::apply([&](const auto&... field) { (WriteField(j, field.key, record.*field.member, field.omitEmpty), ...); },
             fields);
}

template <class Record, class... T>
void ReadFields(const nlohmann::json& j, const char* name, Record& record,
                const std::tuple<Field<Record, T>...>& fields) {
  record = Record();
  if (j.is_null()) return;
  RequireObject(j, name);
  std::apply([&](const auto&... field) { (ReadField(j, name, field.key, record.*field.member), ...); }, fields);
}

// The text of a parse or read failure, without the JSON library's own
// error-number prefix.
std::string DecodeErrorText(const std::exception& failure);

// Parses JSON text. Empty text is an error.
base::Result<nlohmann::json> ParseJson(std::string_view text);

// Reads a record from an already parsed JSON value.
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

}  // namespace util
