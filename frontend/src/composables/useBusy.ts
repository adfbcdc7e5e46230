// The busy dialog's state, shared by every screen: one dialog for the whole
// page, shown while at least one call is running. The newest call's message
// is the one shown, so nested calls read naturally.

import { computed, reactive } from 'vue'

export const DEFAULT_BUSY_MESSAGE = '正在处理中,请稍候'
export const DEFAULT_BUSY_TITLE = '处理中'

/** A message alone keeps the title "处理中"; some actions name themselves. */
export type BusyText = string | { title: string; message: string }

type Entry = { id: number; title: string; message: string }

const running = reactive<Entry[]>([])
let nextId = 1

/** What BusyDialog draws: whether it shows, and the message. */
export const busyState = {
  visible: computed(() => running.length > 0),
  title: computed(() => running.at(-1)?.title ?? DEFAULT_BUSY_TITLE),
  message: computed(() => running.at(-1)?.message ?? DEFAULT_BUSY_MESSAGE),
}

export function useBusy() {
  /** Shows the dialog with `text` while `work` runs; resolves or rejects as `work` does. */
  async function run<T>(text: BusyText | undefined, work: () => Promise<T>): Promise<T> {
    const titled = typeof text === 'object'
    const entry = {
      id: nextId++,
      title: titled ? text.title : DEFAULT_BUSY_TITLE,
      message: (titled ? text.message : text) || DEFAULT_BUSY_MESSAGE,
    }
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
