#pragma once
// The queued request to produce one narration video.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace task {

struct Task {
  int64_t ID = 0;      // narration task id on the service
  bool Speek = false;  // true = synthesize the segments' speech before editing

  bool operator==(const Task&) const = default;
};

// The argument of Core.AddNarrateTask: the same fields and keys.
using NarrateTaskInfo = Task;

// JSON keys "id" and "speek". Reading leaves a missing or null key at its
// zero value, ignores unknown keys and refuses a value of the wrong kind.
void to_json(nlohmann::json& j, const Task& task);
void from_json(const nlohmann::json& j, Task& task);

// Reads a Task; the error's text names the field and the kinds, e.g.
// "json: cannot unmarshal string into field Task.id of type int64".
base::Result<Task> DecodeTask(const nlohmann::json& j);

}  // namespace task
