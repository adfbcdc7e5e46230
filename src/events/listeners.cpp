#include "events/listeners.h"

#include "shell/context.h"

namespace listeners {

void SetupEventListeners(shell::Context& context) {
  // The narration task driver's "clipTask" and "cancelTask" listeners are
  // registered here once the driver exists.
  (void)context;
}

}  // namespace listeners
