// The page's one connection to the backend, made when the module loads.

import { createEventHub } from './events'
import { connect } from './transport'

export const hub = createEventHub()

// The desktop shell delivers events by calling this function.
window.__zentacut = { dispatch: hub.dispatch }

export const transport = connect(hub.dispatch)

/** Calls a bound method by its full name; T is the result the backend promises. */
export function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return transport.call(name, args) as Promise<T>
}
