/*
 * Connects the events "clipTask" and "cancelTask" to the task functions ClipNarrate and
 * StopNarrate.
 */
#include "events/listeners.h"

#include "shell/context.h"
#include "task/driver.h"

namespace listeners {

void SetupEventListeners(shell::Context& context) {
  context.On("clipTask", task::ClipNarrate);
  context.On("cancelTask", task::StopNarrate);
}

}  // namespace listeners
