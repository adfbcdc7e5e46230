// Page listeners of backend events, by event name. Events that arrive while
// nobody listens are dropped: there is no queue or replay.

import type { JsonValue } from './types'

export type EventCallback = (data: JsonValue) => void

export interface EventHub {
  on(name: string, listener: EventCallback): void
  off(name: string, listener: EventCallback): void
  dispatch(name: string, data: JsonValue): void
}

export function createEventHub(): EventHub {
  const listeners = new Map<string, Set<EventCallback>>()
  return {
    on(name, listener) {
      let set = listeners.get(name)
      if (!set) {
        set = new Set()
        listeners.set(name, set)
      }
      set.add(listener)
    },
    off(name, listener) {
      listeners.get(name)?.delete(listener)
    },
    dispatch(name, data) {
      // A copy, so that a listener may unsubscribe itself while being called.
      for (const listener of [...(listeners.get(name) ?? [])]) {
        try {
          listener(data)
        } catch (err) {
          // One failing screen must not keep the event from the others.
          console.error(`event ${name}: listener failed`, err)
        }
      }
    },
  }
}
