// The interface's own message bus, between screens (not the backend's events).

import type { PageKey } from './pages'

export type BusEvents = {
  /** switch to the page with this key */
  menu_select: PageKey
}

type Handler<K extends keyof BusEvents> = (payload: BusEvents[K]) => void

const handlers: { [K in keyof BusEvents]: Set<Handler<K>> } = {
  menu_select: new Set(),
}

export const bus = {
  on<K extends keyof BusEvents>(name: K, handler: Handler<K>): void {
    handlers[name].add(handler)
  },
  off<K extends keyof BusEvents>(name: K, handler: Handler<K>): void {
    handlers[name].delete(handler)
  },
  emit<K extends keyof BusEvents>(name: K, payload: BusEvents[K]): void {
    for (const handler of [...handlers[name]]) handler(payload)
  },
}
