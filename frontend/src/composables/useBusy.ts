// The busy dialog's state, shared by every screen: one dialog for the whole
// page, shown while at least one call is running. The newest call's message
// is the one shown, so nested calls read naturally.

import { computed, reactive } from 'vue'

export const DEFAULT_BUSY_MESSAGE = '正在处理中,请稍候'

type Entry = { id: number; message: string }

const running = reactive<Entry[]>([])
let nextId = 1

/** What BusyDialog draws: whether it shows, and the message. */
export const busyState = {
  visible: computed(() => running.length > 0),
  message: computed(() => running.at(-1)?.message ?? DEFAULT_BUSY_MESSAGE),
}

export function useBusy() {
  /** Shows the dialog with `message` while `work` runs; resolves or rejects as `work` does. */
  async function run<T>(message: string | undefined, work: () => Promise<T>): Promise<T> {
    const entry = { id: nextId++, message: message || DEFAULT_BUSY_MESSAGE }
    running.push(entry)
    try {
      return await work()
    } finally {
      const index = running.findIndex((item) => item.id === entry.id)
      if (index >= 0) running.splice(index, 1)
    }
  }

  return { run, visible: busyState.visible }
}
