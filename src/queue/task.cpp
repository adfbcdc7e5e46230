#include "queue/task.h"

#include "types/json.h"

namespace queue {

void to_json(nlohmann::json& j, const Task& task) { j = {{"id", task.ID}, {"speek", task.Speek}}; }

void from_json(const nlohmann::json& j, Task& task) {
  task = Task();
  types::RequireObject(j, "Task");
  types::ReadField(j, "Task", "id", task.ID);
  types::ReadField(j, "Task", "speek", task.Speek);
}

base::Result<Task> DecodeTask(const nlohmann::json& j) {
  // No value at all is an empty request, not an error.
  if (j.is_null()) return Task();
  return types::DecodeValue<Task>(j);
}

}  // namespace queue
