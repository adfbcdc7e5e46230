// Saved task presets: the document kept through AppConfig's clip configs,
// newest first, and how a preset fills the dialog.

import { errorText } from '../../lib/notify'
import type { JsonObject, JsonValue } from '../../bridge'
import {
  readIdList,
  readParams,
  readSubtitle,
  readVoice,
  defaultDuration,
  defaultParams,
  subtitleForRequest,
  type TaskState,
} from './taskModel'

export type Preset = {
  /** milliseconds since the epoch at saving */
  id: number
  /** ISO 8601 */
  time: string
  name: string
  param: JsonObject
  subtitle: JsonObject
  deploy: JsonObject
  channel: number[]
}

/** The stored document: its presets and any other keys, kept as they were. */
export type PresetDocument = {
  others: JsonObject
  configs: JsonObject[]
}

export type Parsed<T> = { ok: true; value: T } | { ok: false; error: string }

export function parsePresetDocument(text: string): Parsed<PresetDocument> {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (err) {
    return { ok: false, error: `配置格式错误: ${errorText(err)}` }
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { ok: false, error: '配置格式错误: 不是对象' }
  }
  const { configs, ...others } = parsed as JsonObject
  if (configs !== undefined && !Array.isArray(configs)) return { ok: false, error: '配置格式错误: configs 不是列表' }
  const list = (configs ?? []).filter(
    (item): item is JsonObject => typeof item === 'object' && item !== null && !Array.isArray(item),
  )
  return { ok: true, value: { others, configs: list } }
}

export function presetDocumentText(document: PresetDocument): string {
  return JSON.stringify({ ...document.others, configs: document.configs })
}

function pad(value: number): string {
  return String(value).padStart(2, '0')
}

/** The chooser's label: the preset's name, or "配置 M月D日 HH:MM" from its time (local). */
export function presetLabel(preset: JsonObject): string {
  if (typeof preset.name === 'string' && preset.name.trim() !== '') return preset.name
  const time = new Date(typeof preset.time === 'string' ? preset.time : Number(preset.id))
  if (Number.isNaN(time.getTime())) return '配置'
  return `配置 ${time.getMonth() + 1}月${time.getDate()}日 ${pad(time.getHours())}:${pad(time.getMinutes())}`
}

/** The preset's id as the chooser's value. */
export function presetId(preset: JsonObject): number | null {
  return typeof preset.id === 'number' ? preset.id : null
}

/** A new preset of the dialog's current settings; its id stays unique within `existing`. */
export function makePreset(state: TaskState, name: string, now: Date, existing: JsonObject[]): Preset {
  const newest = Math.max(0, ...existing.map((p) => presetId(p) ?? 0))
  const id = Math.max(now.getTime(), newest + 1)
  const param: JsonObject = { ...state.params, reference: [...state.params.reference] }
  return {
    id,
    time: new Date(id).toISOString(),
    name: name.trim(),
    param,
    subtitle: { ...subtitleForRequest(state) },
    deploy: { ...state.voice },
    channel: [...state.channels],
  }
}

export function withPreset(document: PresetDocument, preset: Preset): PresetDocument {
  return { others: document.others, configs: [preset as unknown as JsonObject, ...document.configs] }
}

export function withoutPreset(document: PresetDocument, id: number): PresetDocument {
  return { others: document.others, configs: document.configs.filter((p) => presetId(p) !== id) }
}

/** Fills the state from a preset; the materials and the source length stay. */
export function applyPreset(state: TaskState, preset: JsonObject): Parsed<void> {
  if (typeof preset.param !== 'object' || preset.param === null || Array.isArray(preset.param)) {
    return { ok: false, error: '配置内容不完整' }
  }
  const params = readParams(preset.param, defaultParams())
  params.duration = Math.max(1, params.duration ?? defaultDuration)
  state.params = params
  state.subtitle = readSubtitle(preset.subtitle as JsonValue)
  state.blurOn = state.subtitle.blur === 1
  state.voice = readVoice(preset.deploy as JsonValue)
  state.channels = readIdList(preset.channel)
  return { ok: true, value: undefined }
}
