/*
 * Connects the two service events to the driver, passing their data on as it came; the driver's
 * side handles null or malformed data.
 */
#include "app/task/listeners.h"

#include "app/shell/context.h"
#include "app/task/driver.h"

namespace task {

void SetupEventListeners(shell::Context& context, Driver& driver) {
  context.On("clipTask", [&driver](const nlohmann::json& data) { driver.ClipNarrate(data); });
  context.On("cancelTask", [&driver](const nlohmann::json& data) { driver.StopNarrate(data); });
}

}  // namespace task
