#include "queue/task.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace queue {

namespace {

const char* KindName(const nlohmann::json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "null";
}

util::Error WrongKind(const nlohmann::json& value, const char* key, const char* wanted) {
  return util::Error(fmt::format("json: cannot unmarshal {} into field Task.{} of type {}", KindName(value), key, wanted));
}

}  // namespace

void to_json(nlohmann::json& j, const Task& task) { j = {{"id", task.ID}, {"speek", task.Speek}}; }

util::Result<Task> DecodeTask(const nlohmann::json& j) {
  Task task;
  if (j.is_null()) return task;
  if (!j.is_object()) return util::Fail("json: cannot unmarshal {} into Task", KindName(j));

  auto id = j.find("id");
  if (id != j.end() && !id->is_null()) {
    bool fits = id->is_number_integer() &&
                !(id->is_number_unsigned() &&
                  id->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    if (!fits) return util::Fail(WrongKind(*id, "id", "int64"));
    task.ID = id->get<int64_t>();
  }
  auto speek = j.find("speek");
  if (speek != j.end() && !speek->is_null()) {
    if (!speek->is_boolean()) return util::Fail(WrongKind(*speek, "speek", "bool"));
    task.Speek = speek->get<bool>();
  }
  return task;
}

}  // namespace queue
