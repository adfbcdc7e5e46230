// The actions of task cards, shared by the clip list and one material's task
// list; the two differ only in a few texts and in how they list again.

import type { Ref } from 'vue'
import { useDialog } from 'naive-ui'
import { useMessage } from '../../composables/useMessage'
import { Core } from '../../bridge'
import { useBusy } from '../../composables/useBusy'
import { errorText } from '../../lib/notify'
import type { NarrateTaskRecord, ReclipKindCode } from '../../lib/records'
import type { Reply } from '../../service/request'
import { deleteTask, reclipTask, stopTask } from '../../service/tasks'

export type TaskListTexts = {
  /** confirmation before deleting a task */
  deleteConfirm: string
  /** prefix of a failure to delete the finished file */
  fileDeleteFailed: string
  /** prefix of a request that threw */
  thrown: string
}

export function useTaskActions(tasks: Ref<NarrateTaskRecord[]>, texts: TaskListTexts, refresh: () => Promise<void>) {
  const message = useMessage()
  const dialog = useDialog()
  const busy = useBusy()

  const display = { report: message.error, thrown: (cause: string) => `${texts.thrown}${cause}` }

  /** Shows a success's msg; a failure has been shown already. */
  function showSuccess(reply: Reply): void {
    if (reply.ok) message.success(reply.envelope.msg || '操作成功')
  }

  function confirmDelete(task: NarrateTaskRecord): void {
    dialog.warning({
      title: '提示',
      content: texts.deleteConfirm,
      positiveText: '确定',
      negativeText: '取消',
      onPositiveClick: () => void remove(task),
    })
  }

  async function remove(task: NarrateTaskRecord): Promise<void> {
    const reply = await deleteTask(task.id, { ...display, refused: '删除失败' })
    if (!reply.ok) return
    tasks.value = tasks.value.filter((item) => item.id !== task.id)
    if (task.path) {
      try {
        await Core.DeleteFile(task.path)
      } catch (err) {
        message.error(`${texts.fileDeleteFailed}${errorText(err)}`)
      }
    }
    message.success(reply.envelope.msg || '删除成功')
    await refresh()
  }

  async function stop(task: NarrateTaskRecord): Promise<void> {
    showSuccess(await stopTask(task.id, display))
  }

  async function reclip(task: NarrateTaskRecord, kind: ReclipKindCode): Promise<void> {
    task.path = ''
    showSuccess(await reclipTask(task.id, kind, display))
    await refresh()
  }

  async function copyToDesktop(task: NarrateTaskRecord): Promise<void> {
    try {
      await busy.run({ title: '复制到桌面', message: '正在复制中,请稍候...' }, () => Core.CopyFileToDesktop(task.path ?? ''))
      message.success('复制成功')
    } catch (err) {
      message.error(`复制错误:${errorText(err)}`)
    }
  }

  async function openFolder(task: NarrateTaskRecord): Promise<void> {
    if (!task.path) {
      message.warning('文件不存在')
      return
    }
    try {
      await Core.OpenFilePath(task.path)
    } catch (err) {
      message.error(`打开文件失败:${errorText(err)}`)
    }
  }

  return { confirmDelete, stop, reclip, copyToDesktop, openFolder }
}
