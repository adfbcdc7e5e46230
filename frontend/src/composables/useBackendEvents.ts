// Subscribes to backend events while `active` is true, and releases them when
// it turns false or the component goes.

import { onBeforeUnmount, watch } from 'vue'
import type { Ref } from 'vue'
import { events } from '../bridge'
import type { EventCallback } from '../bridge'

export function useBackendEvents(active: Ref<boolean>, handlers: Record<string, EventCallback>): void {
  let subscribed = false
  const set = (on: boolean) => {
    if (on === subscribed) return
    subscribed = on
    for (const [name, handler] of Object.entries(handlers)) {
      if (on) events.on(name, handler)
      else events.off(name, handler)
    }
  }
  watch(active, set, { immediate: true })
  onBeforeUnmount(() => set(false))
}
