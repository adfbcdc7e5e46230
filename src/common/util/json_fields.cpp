/*
 * Holds the non-template half of the JSON record readers. Each ReadValue overload checks the kind
 * before converting and throws a DecodeError naming record, field and kinds. The integer overloads
 * share one range-checked template. Parsing catches exceptions and returns their cleaned text as
 * an error value, so callers of ParseJson see no throw from malformed text.
 */
#include "common/util/json_fields.h"

#include <limits>

#include <fmt/format.h>

namespace util {

namespace {

using nlohmann::json;

// The kind of a JSON value as the error texts name it.
const char* KindName(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "number";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

}  // namespace

// Sits outside the unnamed namespace because the header's vector reader calls it too.
void ThrowWrongKind(const json& value, const char* record, const char* key, const char* wanted) {
  throw DecodeError(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", KindName(value), record, key,
                                wanted));
}

namespace {

// Whole numbers only: a fraction or a number outside the field's range is
// refused rather than cut.
template <class Integer>
void ReadInteger(const json& value, const char* record, const char* key, Integer& out, const char* wanted) {
  // True for signed and unsigned storage alike, but not for floats, so 3.0 is refused as well as
  // 3.5.
  if (!value.is_number_integer()) ThrowWrongKind(value, record, key, wanted);
  // The parser stores non-negative whole numbers as unsigned. They are compared as uint64_t, since
  // a value above the int64_t maximum would wrap if read as signed. 3000000000 fits int64_t but is
  // refused for a 32-bit int.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<Integer>::max())) {
      ThrowWrongKind(value, record, key, wanted);
    }
    out = static_cast<Integer>(value.get<uint64_t>());
    return;
  }
  int64_t wide = value.get<int64_t>();
  // Here the value is stored as signed, so both ends of the range need checking.
  if (wide < std::numeric_limits<Integer>::min() || wide > std::numeric_limits<Integer>::max()) {
    ThrowWrongKind(value, record, key, wanted);
  }
  out = static_cast<Integer>(wide);
}

}  // namespace

void ReadValue(const json& value, const char* record, const char* key, std::string& out) {
  if (!value.is_string()) ThrowWrongKind(value, record, key, "string");
  out = value.get<std::string>();
}

void ReadValue(const json& value, const char* record, const char* key, bool& out) {
  if (!value.is_boolean()) ThrowWrongKind(value, record, key, "bool");
  out = value.get<bool>();
}

void ReadValue(const json& value, const char* record, const char* key, double& out) {
  // Accepts whole numbers too, so 5 reads as 5.0.
  if (!value.is_number()) ThrowWrongKind(value, record, key, "float64");
  out = value.get<double>();
}

void ReadValue(const json& value, const char* record, const char* key, int& out) {
  ReadInteger(value, record, key, out, "int");
}

void ReadValue(const json& value, const char* record, const char* key, int64_t& out) {
  ReadInteger(value, record, key, out, "int64");
}

void RequireObject(const json& j, const char* record) {
  if (!j.is_object()) throw DecodeError(fmt::format("json: cannot unmarshal {} into {}", KindName(j), record));
}

// Only the library's own exceptions are rewritten: "[json.exception.parse_error.101] parse error"
// becomes "json: parse error". A DecodeError already starts with "json: " and passes unchanged.
std::string DecodeErrorText(const std::exception& failure) {
  std::string text = failure.what();
  // nlohmann prefixes its messages with "[json.exception.kind.number] ".
  if (dynamic_cast<const nlohmann::json::exception*>(&failure) != nullptr && text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    // Skips the two characters of "] " itself.
    if (end != std::string::npos) text = "json: " + text.substr(end + 2);
  }
  return text;
}

base::Result<nlohmann::json> ParseJson(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const std::exception& failure) {
    return base::Fail(base::Error(DecodeErrorText(failure)));
  }
}

}  // namespace util
