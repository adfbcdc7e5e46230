// Changes to listed records, applied once per frame. The service may push many
// changes a second; applying each as it comes makes the page lay out and
// paint the list for every one, while merging what arrives within one frame
// (later fields over earlier ones, record by record) renders it once, and the
// list ends in the same state.

type Change = { id: number }

/** Schedules `flush` before the next frame; requestAnimationFrame in the page. */
export type FrameScheduler = (flush: () => void) => void

const nextFrame: FrameScheduler = (flush) => {
  requestAnimationFrame(() => flush())
}

/**
 * A function that takes changes as they come and hands `apply` the merged
 * changes of each frame, one per record, in the order the records first
 * changed. Fields left undefined in a later change keep the earlier value.
 */
export function mergePerFrame<C extends Change>(apply: (changes: C[]) => void, schedule: FrameScheduler = nextFrame) {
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
