#pragma once
// Backend listeners of the events the service pushes.

namespace shell {
class Context;
}

namespace listeners {

// Registers, for the life of the process, the backend's event listeners.
void SetupEventListeners(shell::Context& context);

}  // namespace listeners
