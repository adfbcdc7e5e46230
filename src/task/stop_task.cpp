/*
 * Reads a stop command by the shared field rules; unlike the narration records, a null value is
 * refused and not read as empty.
 */
#include "task/stop_task.h"

#include "types/json.h"

namespace task {

void from_json(const nlohmann::json& j, StopTask& stop) {
  stop = StopTask();
  types::RequireObject(j, "StopTask");
  types::ReadField(j, "StopTask", "id", stop.ID);
}

base::Result<StopTask> DecodeStopTask(const nlohmann::json& j) { return types::DecodeValue<StopTask>(j); }

}  // namespace task
