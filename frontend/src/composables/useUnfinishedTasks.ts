// Frame start, once the page shows: ask whether the sign-in is still valid
// (an invalid one raises "loginEmit"), then offer to start the tasks whose
// clipping never finished. Failures are only logged. start() resolves once
// the offer is answered, so that nothing else opens over it.

import { useDialog } from 'naive-ui'
import { Core } from '../bridge'
import { servicePost } from '../lib/service'

export function useUnfinishedTasks() {
  const dialog = useDialog()

  /** Resolves once the user has answered the confirmation, or at once when there is none. */
  async function offerToStart(): Promise<void> {
    const answer = await servicePost<{ count?: number }>('/aigc/narrate/clippingcount', {})
    const count = answer.data?.count
    if (answer.status !== 2 || typeof count !== 'number' || count <= 0) return
    await new Promise<void>((answered) => {
      dialog.info({
        title: '发现未剪辑任务',
        content: `您有 ${count} 个任务未剪辑完成，是否立即开始？`,
        positiveText: '确认',
        negativeText: '取消',
        onPositiveClick: () => {
          servicePost('/aigc/narrate/startallclipping', {}).then(
            (started) => {
              if (started.status !== 2) console.error('starting the unfinished tasks failed', started.msg)
            },
            (err: unknown) => console.error('starting the unfinished tasks failed', err),
          )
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
    try {
      await offerToStart()
    } catch (err) {
      console.error('asking for unfinished tasks failed', err)
    }
  }

  return { start }
}
