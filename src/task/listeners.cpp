/*
 * Connects the "clipTask" and "cancelTask" events to the driver, held by reference, so it must
 * outlive these listeners.
 */
#include "task/listeners.h"

#include "shell/context.h"
#include "task/driver.h"

namespace task {

void SetupEventListeners(shell::Context& context, Driver& driver) {
  context.On("clipTask", [&driver](const nlohmann::json& data) { driver.ClipNarrate(data); });
  context.On("cancelTask", [&driver](const nlohmann::json& data) { driver.StopNarrate(data); });
}

}  // namespace task
