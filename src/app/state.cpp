#include "app/state.h"

#include "events/listeners.h"
#include "shell/context.h"

namespace app {

std::unique_ptr<State> Init() {
  auto state = std::make_unique<State>();
  config::SetCurrent(state->appConfig.GetConfig());
  return state;
}

void Startup(State& state, shell::Context& context) {
  state.core.Start(&context);
  state.appConfig.Start(&context);
  state.events.Start(&context);
  listeners::SetupEventListeners(context);
}

}  // namespace app
