#include "app/task/task.h"

#include "common/util/json_fields.h"

namespace task {

void to_json(nlohmann::json& j, const Task& task) { j = {{"id", task.ID}, {"speek", task.Speek}}; }

void from_json(const nlohmann::json& j, Task& task) {
  task = Task();
  util::RequireObject(j, "Task");
  util::ReadField(j, "Task", "id", task.ID);
  util::ReadField(j, "Task", "speek", task.Speek);
}

base::Result<Task> DecodeTask(const nlohmann::json& j) {
  // No value at all is an empty request, not an error.
  if (j.is_null()) return Task();
  return util::DecodeValue<Task>(j);
}

}  // namespace task
