// Records of materials, classes and narration tasks as the page receives them
// from the service's lists and pushed events. The service may send more keys
// than these; the page reads only the ones named here. Whole numbers arrive as
// JS numbers.

import { fileName } from './fileName'

/** Analysis state of a material. Any other value reads "请先解析". */
export const ParseStatus = {
  NotParsed: 0,
  Parsing: 1,
  Parsed: 2,
  Failed: 3,
} as const

export type ParseStatusCode = (typeof ParseStatus)[keyof typeof ParseStatus]

/** Analysis mode of a new material. */
export const ParseType = {
  /** pieces analysed in order */
  Deep: 1,
  /** pieces analysed concurrently */
  Fast: 2,
} as const

export type ParseTypeCode = (typeof ParseType)[keyof typeof ParseType]

/** A source video registered with the service (items of the material list). */
export type Material = {
  id: number
  /** local path of the source video */
  path: string
  /** the user's note; the display name when not empty */
  remarks?: string
  /** see ParseStatus; other values are possible */
  parsestatus: number
  status?: number
  classid?: number
  /** opaque text handed to Core.ParseVideo unchanged */
  parsedata?: string
  /** what the analysis has to tell, such as how many lines it read from the picture */
  parsemessage?: string
  /** the dialogue was read from the picture: the service found its subtitle band */
  pictureSubtitles?: boolean
}

/** The fields a "changeMaterial" event may carry besides its id. */
export type MaterialChange = Partial<Material> & { id: number }

/** A class that groups materials. */
export type MaterialClass = {
  id: number
  name: string
}

/** Status words of a narration task, in the order the page ranks them. */
export const TaskStatuses = [
  'INIT',
  'GENING',
  'GENOK',
  'VOICEOK',
  'CLIP',
  'EDITING',
  'COMPOUND',
  'EXPORT_DRAFT',
  'SUCCESS',
  'FAIL',
] as const

export type TaskStatus = (typeof TaskStatuses)[number]

/** What a task produces. */
export const TaskTarget = {
  /** render the finished video straight away */
  Direct: 1,
  /** stop at GENOK so the user can adjust the shots */
  ManualShots: 2,
  /** an editor draft instead of a video */
  Draft: 3,
} as const

/** Re-clip kinds of "/aigc/narrate/reclip". */
export const ReclipKind = {
  Shots: 1,
  Speech: 2,
  CutOnly: 3,
} as const

export type ReclipKindCode = (typeof ReclipKind)[keyof typeof ReclipKind]

/** The material a task belongs to, as embedded in the task record. */
export type TaskVideo = {
  id: number
  path?: string
  remarks?: string
}

/** A narration task (items of the task lists). */
export type NarrateTaskRecord = {
  id: number
  /** a TaskStatus word; the service may send others */
  status: string
  /** progress or error text */
  message?: string
  /** local path of the finished video (or draft) */
  path?: string
  plan: number
  target: number
  /** id of the material */
  videoid: number
  video?: TaskVideo | null
}

/** The fields a "changeNarrateTask" event may carry besides its ids. */
export type NarrateTaskChange = Partial<NarrateTaskRecord> & { id: number; videoid?: number }

/** A material's name as the page shows it: its note, else its file name. */
export function materialName(material: { remarks?: string; path?: string }): string {
  if (material.remarks) return material.remarks
  return fileName(material.path ?? '')
}

// Readers: the page receives lists and events as plain JSON. Each reader keeps
// a record only when its id is a number, so that a malformed item never breaks
// a whole list; the other keys are taken when they have the expected type.

type JsonRecord = { [key: string]: unknown }

function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function numberOf(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined
}

/** Copies the keys of `source` whose values have the wanted kind. */
function pick<T>(source: JsonRecord, kinds: Record<string, 'number' | 'string'>): Partial<T> {
  const out: Record<string, number | string> = {}
  for (const [key, kind] of Object.entries(kinds)) {
    const value = kind === 'number' ? numberOf(source[key]) : textOf(source[key])
    if (value !== undefined) out[key] = value
  }
  return out as Partial<T>
}

const materialKeys = {
  path: 'string',
  remarks: 'string',
  parsestatus: 'number',
  status: 'number',
  classid: 'number',
  parsedata: 'string',
  parsemessage: 'string',
} as const

const taskKeys = {
  status: 'string',
  message: 'string',
  path: 'string',
  plan: 'number',
  target: 'number',
  videoid: 'number',
} as const

/** The changed fields of a material, or null without an id. */
export function readMaterialChange(value: unknown): MaterialChange | null {
  if (!isRecord(value)) return null
  const id = numberOf(value.id)
  if (id === undefined) return null
  const change: MaterialChange = { ...pick<Material>(value, materialKeys), id }
  if ('subtitleband' in value) change.pictureSubtitles = isRecord(value.subtitleband)
  return change
}

/** A listed material with defaults for missing keys, or null without an id. */
export function readMaterial(value: unknown): Material | null {
  const change = readMaterialChange(value)
  if (!change) return null
  return { path: '', parsestatus: ParseStatus.NotParsed, ...change }
}

export function readMaterialClass(value: unknown): MaterialClass | null {
  if (!isRecord(value)) return null
  const id = numberOf(value.id)
  if (id === undefined) return null
  return { id, name: textOf(value.name) ?? '' }
}

function readTaskVideo(value: unknown): TaskVideo | null | undefined {
  if (value === null) return null
  if (!isRecord(value)) return undefined
  const id = numberOf(value.id)
  if (id === undefined) return undefined
  return { ...pick<TaskVideo>(value, { path: 'string', remarks: 'string' }), id }
}

/** The changed fields of a task, or null without an id. */
export function readTaskChange(value: unknown): NarrateTaskChange | null {
  if (!isRecord(value)) return null
  const id = numberOf(value.id)
  if (id === undefined) return null
  const change: NarrateTaskChange = { ...pick<NarrateTaskRecord>(value, taskKeys), id }
  const video = readTaskVideo(value.video)
  if (video !== undefined) change.video = video
  return change
}

/** A listed task with defaults for missing keys, or null without an id. */
export function readTask(value: unknown): NarrateTaskRecord | null {
  const change = readTaskChange(value)
  if (!change) return null
  return { status: '', plan: 0, target: 0, videoid: 0, ...change }
}

/**
 * Copies the fields of `change` that differ into the record with the same id.
 * Returns whether a record was found.
 */
export function applyChange<T extends { id: number }>(records: T[], change: Partial<T> & { id: number }): boolean {
  const record = records.find((item) => item.id === change.id)
  if (!record) return false
  for (const [key, value] of Object.entries(change) as [keyof T, T[keyof T]][]) {
    if (value !== undefined && record[key] !== value) record[key] = value
  }
  return true
}
