// The editor's rows and every change to them, each sent to the service at once.

import { ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import type { Envelope } from '../../bridge'
import type { Reply } from '../../service/request'
import * as service from '../../service/shots'
import { moveRow, newRow, rowFromShot, saveProblem, shotFromService, shotUpdate, sortRequest, type ShotRow } from './shot'
import { formatShotTime } from './shotTime'

function listOf(envelope: Envelope): unknown[] {
  return Array.isArray(envelope.list) ? envelope.list : []
}

function newId(envelope: Envelope): number | null {
  const data = envelope.data
  if (data && typeof data === 'object' && !Array.isArray(data) && typeof data.id === 'number') return data.id
  return null
}

export function useShotRows(taskid: () => number) {
  const message = useMessage()
  const rows = ref<ShotRow[]>([])
  const loading = ref(false)

  /** How the editor shows a failure: the service's msg, else "请求失败"; a thrown error after its prefix. */
  function display(thrownPrefix = '提交错误:') {
    return { report: message.error, refused: '请求失败', thrown: (cause: string) => thrownPrefix + cause }
  }

  function envelopeOf(reply: Reply): Envelope | null {
    return reply.ok ? reply.envelope : null
  }

  async function load() {
    loading.value = true
    const answer = envelopeOf(await service.listShots(taskid(), display()))
    rows.value = answer ? listOf(answer).map((item) => rowFromShot(shotFromService(item))) : []
    loading.value = false
  }

  function clear() {
    rows.value = []
  }

  async function save(row: ShotRow): Promise<boolean> {
    const problem = saveProblem(row)
    if (problem) {
      message.warning(problem)
      return false
    }
    if (!(await service.updateShot(shotUpdate(row), display())).ok) return false
    row.modified = false
    message.success('保存成功')
    return true
  }

  async function remove(row: ShotRow) {
    if (!(await service.deleteShot(row.id, display())).ok) return
    rows.value = rows.value.filter((item) => item !== row)
    message.success('删除成功')
  }

  /** Asks the service for a new shot and appends its empty row; null when refused. */
  async function append(successText: string, thrownPrefix?: string): Promise<ShotRow | null> {
    const answer = envelopeOf(await service.addShot(taskid(), display(thrownPrefix)))
    if (!answer) return null
    const id = newId(answer)
    if (id === null) {
      message.error('新增分镜失败')
      return null
    }
    rows.value.push(newRow(id, taskid()))
    message.success(successText)
    // The reactive copy, so that later edits reach the table.
    return rows.value[rows.value.length - 1] ?? null
  }

  async function add() {
    await append('新增分镜成功')
  }

  /** Appends a source-sound shot for the range and saves it at once. */
  async function insertSourceShot(start: number, end: number): Promise<boolean> {
    const row = await append('插入片段成功', '插入错误:')
    if (!row) return false
    row.ost = 1
    row.startText = formatShotTime(start)
    row.endText = formatShotTime(end)
    await save(row)
    return true
  }

  /** Moves a dropped row and stores the new order; the old order comes back when refused. */
  async function reorder(from: number, to: number) {
    if (from === to) return
    const before = rows.value
    rows.value = moveRow(before, from, to)
    const reply = await service.sortShots(sortRequest(taskid(), rows.value), display('排序更新错误:'))
    if (reply.ok) message.success('排序更新成功')
    else rows.value = before
  }

  return { rows, loading, load, clear, save, remove, add, insertSourceShot, reorder }
}
