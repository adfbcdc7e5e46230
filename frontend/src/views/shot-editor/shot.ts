// Records and rules of the shot editor that are not drawing.

import { formatShotTime, parseShotTime, readShotTime } from './shotTime'

/** What the editor's opener is asked to run again for the task:
 * 1 write the shots again, 2 speak again and cut, 3 cut again only. */
export type ReclipKind = 1 | 2 | 3

/** A shot as the service lists it; start and end in seconds. */
export type Shot = {
  id: number
  taskid: number
  start: number
  end: number
  narration: string
  /** 0 narration shot, 1 source-sound shot */
  ost: number
  speechdir: string
}

/** A shot as the editor holds it: the times as the texts being edited. */
export type ShotRow = {
  id: number
  taskid: number
  startText: string
  endText: string
  narration: string
  ost: number
  speechdir: string
  modified: boolean
}

/** The body of "/aigc/narrate/segmentupdate". */
export type ShotUpdate = {
  id: number
  start: number
  end: number
  narration: string
  speechdir: string
  ost: number
}

function asNumber(value: unknown): number {
  const number = typeof value === 'string' ? Number(value) : value
  return typeof number === 'number' && Number.isFinite(number) ? number : 0
}

/** Reads one listed shot; fields the service leaves out take their empty values. */
export function shotFromService(record: unknown): Shot {
  const item = (record && typeof record === 'object' ? record : {}) as Record<string, unknown>
  return {
    id: asNumber(item.id),
    taskid: asNumber(item.taskid),
    start: asNumber(item.start),
    end: asNumber(item.end),
    narration: typeof item.narration === 'string' ? item.narration : '',
    ost: asNumber(item.ost) === 1 ? 1 : 0,
    speechdir: typeof item.speechdir === 'string' ? item.speechdir : '',
  }
}

export function rowFromShot(shot: Shot, modified = false): ShotRow {
  return {
    id: shot.id,
    taskid: shot.taskid,
    startText: formatShotTime(shot.start),
    endText: formatShotTime(shot.end),
    narration: shot.narration,
    ost: shot.ost,
    speechdir: shot.speechdir,
    modified,
  }
}

/** A freshly added shot: an empty narration row that still has to be saved. */
export function newRow(id: number, taskid: number): ShotRow {
  return rowFromShot({ id, taskid, start: 0, end: 0, narration: '', ost: 0, speechdir: '' }, true)
}

function rangeIsValid(row: ShotRow): boolean {
  return parseShotTime(row.endText) > parseShotTime(row.startText)
}

function narrationIsMissing(row: ShotRow): boolean {
  return row.ost !== 1 && row.narration.trim() === ''
}

/** Whether the row shows its narration box: a narration shot, or any shot of a plan-9 task. */
export function showsNarration(row: ShotRow, plan: number): boolean {
  return plan === 9 || row.ost !== 1
}

/** Why a row cannot be saved, or null when it can. */
export function saveProblem(row: ShotRow): string | null {
  if (!rangeIsValid(row)) return '时间格式不正确，请检查开始与结束时间'
  if (narrationIsMissing(row)) return '解说内容不能为空'
  return null
}

export function shotUpdate(row: ShotRow): ShotUpdate {
  return {
    id: row.id,
    start: parseShotTime(row.startText),
    end: parseShotTime(row.endText),
    narration: row.narration,
    speechdir: row.speechdir,
    ost: row.ost,
  }
}

/** Why no re-run may be asked for yet, or null when every row is saved and sound. */
export function reclipProblem(rows: readonly ShotRow[]): string | null {
  const unsaved = rows.flatMap((row, index) => (row.modified ? [`第${index + 1}条`] : []))
  if (unsaved.length > 0) return `${unsaved.join('、')}未保存，请先保存`
  for (const [index, row] of rows.entries()) {
    if (!rangeIsValid(row)) return `第${index + 1}个分镜时间戳格式不正确，请检查`
    if (narrationIsMissing(row)) return `第${index + 1}个分镜解说内容为空`
  }
  return null
}

/** The body of "/aigc/narrate/sortsegment": every row with its position from 0. */
export function sortRequest(taskid: number, rows: readonly ShotRow[]) {
  return { taskid, segments: rows.map((row, sort) => ({ id: row.id, sort })) }
}

/** The range a preview plays, or null when either time cannot be read or it is empty. */
export function previewRange(row: ShotRow): { start: number; end: number } | null {
  const start = readShotTime(row.startText)
  const end = readShotTime(row.endText)
  if (start === null || end === null || end <= start) return null
  return { start, end }
}

/** Moves the row at `from` to `to`, as a drop does. */
export function moveRow<T>(rows: readonly T[], from: number, to: number): T[] {
  const result = [...rows]
  const [moved] = result.splice(from, 1)
  if (moved !== undefined) result.splice(to, 0, moved)
  return result
}
