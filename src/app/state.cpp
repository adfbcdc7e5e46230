/*
 * Builds the State in Init and passes the window context to its objects in Startup, which needs an
 * initialised State.
 */
#include "app/state.h"

#include "events/listeners.h"
#include "shell/context.h"
#include "util/token.h"

namespace app {

std::unique_ptr<State> Init(const Settings& settings) {
  auto state = std::make_unique<State>();
  config::SetCurrent(state->appConfig.GetConfig());
  state->settings = settings;
  state->httpApi.SetHeld(api::API{settings.serviceUrl, util::GetUserToken()});
  // The State lives on the heap, so this address stays the same when the returned unique_ptr is
  // moved.
  state->core.Attach(&state->httpApi, nullptr);
  return state;
}

void Startup(State& state, shell::Context& context) {
  state.core.Start(&context);
  state.appConfig.Start(&context);
  state.events.Start(&context);
  state.httpApi.Start(&context);
  listeners::SetupEventListeners(context);
}

}  // namespace app
