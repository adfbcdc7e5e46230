#include "task/stop_task.h"

#include <limits>

namespace task {

namespace {

const char* KindName(const nlohmann::json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "null";
}

bool FitsInt64(const nlohmann::json& value) {
  if (!value.is_number_integer()) return false;
  return !value.is_number_unsigned() ||
         value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

}  // namespace

util::Result<StopTask> DecodeStopTask(const nlohmann::json& j) {
  StopTask stop;
  if (!j.is_object()) return util::Fail("json: cannot unmarshal {} into StopTask", KindName(j));
  auto id = j.find("id");
  if (id == j.end() || id->is_null()) return stop;
  if (!FitsInt64(*id)) return util::Fail("json: cannot unmarshal {} into field StopTask.id of type int64", KindName(*id));
  stop.ID = id->get<int64_t>();
  return stop;
}

}  // namespace task
