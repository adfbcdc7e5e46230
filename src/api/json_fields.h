#pragma once
// Helpers for reading and writing records under their JSON keys, with the
// service's rules: a missing or null key leaves the field at its zero value,
// a key of the wrong kind is an error, and an optional field is either sent
// as null or left out, as its record says.

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace api {

// Throws when `j` is not an object, naming the record it should have been.
inline void RequireObject(const nlohmann::json& j, const char* record) {
  if (!j.is_object()) throw std::runtime_error(std::string("cannot read ") + record + " from a JSON " + j.type_name());
}

template <class T>
void ReadField(const nlohmann::json& j, const char* key, T& out) {
  auto found = j.find(key);
  if (found != j.end() && !found->is_null()) found->get_to(out);
}

template <class T>
void ReadField(const nlohmann::json& j, const char* key, std::optional<T>& out) {
  auto found = j.find(key);
  if (found == j.end() || found->is_null()) {
    out.reset();
  } else {
    out = found->get<T>();
  }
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

}  // namespace api
