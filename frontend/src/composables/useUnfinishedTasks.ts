// Frame start, once the page shows: ask whether the sign-in is still valid
// (an invalid one raises "loginEmit"), then offer to start the tasks whose
// clipping never finished. Failures are only logged. start() resolves once
// the offer is answered, so that nothing else opens over it.

import { useDialog } from 'naive-ui'
import { Core } from '../bridge'
import { clippingCount, startAllClipping } from '../service/tasks'
import type { Display } from '../service/request'

/** Failures here are only logged: the user did not ask for this. */
function logged(what: string): Display {
  return { report: (text) => console.error(what, text), refused: (answer) => answer.msg, thrown: (cause) => cause }
}

export function useUnfinishedTasks() {
  const dialog = useDialog()

  /** Resolves once the user has answered the confirmation, or at once when there is none. */
  async function offerToStart(): Promise<void> {
    const reply = await clippingCount(logged('asking for unfinished tasks failed'))
    const count = reply.ok ? reply.envelope.data?.count : undefined
    if (typeof count !== 'number' || count <= 0) return
    await new Promise<void>((answered) => {
      dialog.info({
        title: '发现未剪辑任务',
        content: `您有 ${count} 个任务未剪辑完成，是否立即开始？`,
        positiveText: '确认',
        negativeText: '取消',
        onPositiveClick: () => {
          void startAllClipping(logged('starting the unfinished tasks failed'))
        },
        onAfterLeave: answered,
      })
    })
  }

  async function start(): Promise<void> {
    try {
      await Core.CheckLogin()
    } catch (err) {
      console.error('checking the sign-in failed', err)
    }
    await offerToStart()
  }

  return { start }
}
