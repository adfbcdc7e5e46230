/*
 * Decodes a stop command, with DecodeStopTask as the non-throwing way in.
 */
#include "app/task/stop_task.h"

#include "app/types/json.h"
#include "common/util/json_fields.h"

namespace task {

void from_json(const nlohmann::json& j, StopTask& stop) {
  // Clears an id left in a reused object.
  stop = StopTask();
  util::RequireObject(j, "StopTask");
  util::ReadField(j, "StopTask", "id", stop.ID);
}

base::Result<StopTask> DecodeStopTask(const nlohmann::json& j) { return util::DecodeValue<StopTask>(j); }

}  // namespace task
