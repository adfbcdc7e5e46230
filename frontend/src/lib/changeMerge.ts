// Changes to listed records, merged before they are shown. The service may
// push dozens of changes a second, and every change shown costs the page a
// frame of style, layout and paint; nobody reads a progress text that changes
// fifty times a second. Changes are merged record by record (later fields
// over earlier ones) and applied together at most ten times a second, on an
// animation frame; the list ends in the same state as if each had been
// applied on arrival.

type Change = { id: number }

/** Runs `flush` later, once; how much later is the scheduler's choice. */
export type FlushScheduler = (flush: () => void) => void

/** At least 100 ms between two applications of changes. */
export const minimumGapMs = 100

/**
 * A scheduler that runs each flush on an animation frame at least `gapMs`
 * after the previous one, and on the next frame when that is long past.
 */
export function throttledFrames(gapMs = minimumGapMs): FlushScheduler {
  let last = -Infinity
  return (flush) => {
    const wait = Math.max(0, last + gapMs - performance.now())
    setTimeout(() => {
      requestAnimationFrame(() => {
        last = performance.now()
        flush()
      })
    }, wait)
  }
}

/**
 * A function that takes changes as they come and hands `apply` the merged
 * changes, one per record, in the order the records first changed. Fields
 * left undefined in a later change keep the earlier value.
 */
export function mergeChanges<C extends Change>(apply: (changes: C[]) => void, schedule = throttledFrames()) {
  const pending = new Map<number, C>()
  let scheduled = false

  function flush(): void {
    scheduled = false
    const changes = [...pending.values()]
    pending.clear()
    apply(changes)
  }

  return (change: C): void => {
    const merged = { ...(pending.get(change.id) ?? {}) } as C
    for (const [key, value] of Object.entries(change)) {
      if (value !== undefined) (merged as Record<string, unknown>)[key] = value
    }
    pending.set(change.id, merged)
    if (scheduled) return
    scheduled = true
    schedule(flush)
  }
}
