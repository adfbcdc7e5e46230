// Registering chosen videos with the service: one request per path, in order,
// with the rules for paths the service already knows.

import type { Display, Reply } from '../service/request'
import type { Notifier } from './notify'
import { ParseStatus } from './records'
import type { Material, ParseTypeCode } from './records'

export type AddBody = {
  remarks: string
  path: string
  /** 0 for no class */
  classid: number
  type: 1
  parsetype: ParseTypeCode
}

export type AddForm = {
  remarks: string
  classid: number | null
  parsetype: ParseTypeCode
}

export type AddOutcome = {
  /** the materials the service registered, as the page records them */
  added: Material[]
  skipped: number
}

/** The videos "选择视频" and "合并视频" offer. */
export const videoFilePattern = '*.mp4;*.mov;*.avi;*.mkv;*.mpg;*.mpeg;*.mpe;*.mpv;*.mp2;*.m1v;*.m2v;*.wmv;*.flv;*.f4v'

/** The character that the analysis pipeline cannot carry in a path. */
export const forbiddenPathCharacter = '#'
export const forbiddenPathMessage = '路径包含非法字符，请去掉#后重试'

/** Whether any chosen path contains the forbidden character. */
export function hasForbiddenPath(paths: readonly string[]): boolean {
  return paths.some((path) => path.includes(forbiddenPathCharacter))
}

function isDuplicate(msg: string): boolean {
  return msg.includes('已存在') || msg.includes('已添加')
}

function newId(data: unknown): number | undefined {
  if (typeof data !== 'object' || data === null) return undefined
  const id = (data as { id?: unknown }).id
  return typeof id === 'number' && Number.isFinite(id) ? id : undefined
}

/**
 * Posts one add request per path, in order. A duplicate stops a single path
 * and is skipped among several; any other failure is shown and stops the loop.
 */
export async function addMaterials(
  paths: readonly string[],
  form: AddForm,
  post: (body: AddBody, display: Display) => Promise<Reply>,
  notify: Notifier,
): Promise<AddOutcome> {
  const outcome: AddOutcome = { added: [], skipped: 0 }
  const display: Display = {
    report: notify.error,
    // Duplicates are said below, once for all paths.
    refused: (answer) => (isDuplicate(answer.msg) ? null : `添加失败：${answer.msg}`),
    thrown: (cause) => `提交错误:${cause}`,
  }
  for (const path of paths) {
    const reply = await post({ remarks: form.remarks, path, classid: form.classid ?? 0, type: 1, parsetype: form.parsetype }, display)
    if (reply.ok) {
      const id = newId(reply.envelope.data)
      if (id !== undefined) outcome.added.push({ id, path, remarks: form.remarks, parsestatus: ParseStatus.NotParsed })
      continue
    }
    if (reply.envelope && isDuplicate(reply.envelope.msg)) {
      if (paths.length === 1) {
        notify.warning('该视频已存在')
        return outcome
      }
      outcome.skipped++
      continue
    }
    return outcome
  }
  if (paths.length > 1 && outcome.skipped > 0) {
    notify.warning(outcome.added.length > 0 ? '部分视频已存在，已跳过' : '所选视频均已存在')
  }
  return outcome
}

// The dialog's remembered choices, kept in the web view's local storage.

export const autoParseKey = 'narrate_autoParse_enabled'
export const parseTypeKey = 'narrate_parse_type'

type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>

export function readAutoParse(store: KeyValueStore): boolean {
  return store.getItem(autoParseKey) === 'true'
}

export function writeAutoParse(store: KeyValueStore, on: boolean): void {
  store.setItem(autoParseKey, on ? 'true' : 'false')
}

/** The last parse mode; deep analysis when absent or not a known mode. */
export function readParseType(store: KeyValueStore): ParseTypeCode {
  return store.getItem(parseTypeKey) === '2' ? 2 : 1
}

export function writeParseType(store: KeyValueStore, type: ParseTypeCode): void {
  store.setItem(parseTypeKey, String(type))
}
