#include "task/listeners.h"

#include "shell/context.h"
#include "task/driver.h"

namespace task {

void SetupEventListeners(shell::Context& context) {
  context.On("clipTask", ClipNarrate);
  context.On("cancelTask", StopNarrate);
}

}  // namespace task
