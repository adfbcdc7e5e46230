#pragma once
// Backend listeners of the events the service pushes.

namespace shell {
class Context;
}

namespace task {

// Registers, for the life of the process, the narration task driver's
// handlers: "clipTask" queues a task, "cancelTask" stops one. The driver
// must have its services attached (task::Attach) before events arrive.
void SetupEventListeners(shell::Context& context);

}  // namespace task
