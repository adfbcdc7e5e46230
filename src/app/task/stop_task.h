#pragma once
// The data of a "cancelTask" command: the id of the task to stop.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "common/util/json_fields.h"

namespace task {

struct StopTask {
  int64_t ID = 0;  // JSON key "id"
};

// Throws util::DecodeError; prefer DecodeStopTask.
void from_json(const nlohmann::json& j, StopTask& stop);

// Reads a StopTask. A missing or null id stays 0; unknown keys are ignored;
// anything but an object, or an id that is not an int64, is an error whose
// text names the field and the kinds, e.g.
// "json: cannot unmarshal string into field StopTask.id of type int64".
base::Result<StopTask> DecodeStopTask(const nlohmann::json& j);

}  // namespace task
