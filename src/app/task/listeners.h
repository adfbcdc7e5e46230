#pragma once
// Backend listeners of the events the service pushes.

namespace shell {
class Context;
}

namespace task {

class Driver;

// Registers, for the life of the context, the driver's handlers:
// "clipTask" queues a task, "cancelTask" stops one. The driver must outlive
// the context.
void SetupEventListeners(shell::Context& context, Driver& driver);

}  // namespace task
