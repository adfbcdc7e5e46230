// The editor's rows and every change to them, each sent to the service at once.

import { ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import { HttpApi, type Envelope, type JsonObject } from '../../bridge'
import { moveRow, newRow, rowFromShot, saveProblem, shotFromService, shotUpdate, sortRequest, type ShotRow } from './shot'
import { formatShotTime } from './shotTime'

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}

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

  /** Posts one request; status 2 gives the envelope, anything else is shown and gives null. */
  async function post(path: string, body: JsonObject, thrownPrefix = '提交错误:'): Promise<Envelope | null> {
    try {
      const answer = await HttpApi.POST(path, body)
      if (answer.status === 2) return answer
      message.error(answer.msg || '请求失败')
    } catch (err) {
      message.error(thrownPrefix + errorText(err))
    }
    return null
  }

  async function load() {
    loading.value = true
    const answer = await post('/aigc/narrate/segmentlist', { id: taskid() })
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
    if (!(await post('/aigc/narrate/segmentupdate', shotUpdate(row)))) return false
    row.modified = false
    message.success('保存成功')
    return true
  }

  async function remove(row: ShotRow) {
    if (!(await post('/aigc/narrate/segmentdel', { id: row.id }))) return
    rows.value = rows.value.filter((item) => item !== row)
    message.success('删除成功')
  }

  /** Asks the service for a new shot and appends its empty row; null when refused. */
  async function append(successText: string, thrownPrefix?: string): Promise<ShotRow | null> {
    const answer = await post('/aigc/narrate/addsegment', { id: taskid() }, thrownPrefix)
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
    const answer = await post('/aigc/narrate/sortsegment', sortRequest(taskid(), rows.value), '排序更新错误:')
    if (answer) message.success('排序更新成功')
    else rows.value = before
  }

  return { rows, loading, load, clear, save, remove, add, insertSourceShot, reorder }
}
