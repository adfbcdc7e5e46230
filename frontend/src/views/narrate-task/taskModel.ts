// The narration task dialog's state and the rules that are not drawing:
// defaults, loading a task, the checks before sending, and the request.

import type { JsonObject, JsonValue } from '../../bridge'

/** A material the dialog makes a task for: its id and source path. */
export type TaskMaterial = {
  id: number
  path?: string
}

/** The task parameters sent to "/aigc/narrate/addtask" (without the JSON texts). */
export type TaskParams = {
  modelid: number
  target: number
  /** null while the box is cleared; never sent so */
  duration: number | null
  describe: string
  introduce: string
  reference: number[]
  plan: number
  aspect: number
  aspectname: string
  width: number
  height: number
  voicetype: number
  voiceid: number | null
  voicept: number | null
  volume: number
  lasthandle: number
  bgm: string | null
  bgmvolume: number
}

/** How the subtitles look and where the source's own subtitles are blurred. */
export type SubtitleSettings = {
  font: string
  fontname: string
  fontsize: number
  position: SubtitlePosition
  positionY: number
  color: string
  stroke_color: string | null
  stroke_width: number
  bg_color: string | null
  blur: number
  blurtop: number
  blurheight: number
  text: JsonValue[]
}

/** How the narration is spoken. */
export type VoiceSettings = {
  clone_name: string
  name: string
  spk_audio: string
  emo_audio: string
  voicerate: number
  volume: number
  speed: string
  pitch: string
  emotion: string
}

export type SubtitlePosition =
  | 'top'
  | 'center'
  | 'left'
  | 'right'
  | 'lower'
  | 'bottom'
  | 'customize'
  | 'nosubtitle'

export const subtitlePositions: readonly { value: SubtitlePosition; label: string }[] = [
  { value: 'top', label: '顶部' },
  { value: 'center', label: '中间' },
  { value: 'left', label: '左中' },
  { value: 'right', label: '右中' },
  { value: 'lower', label: '中下' },
  { value: 'bottom', label: '底部' },
  { value: 'customize', label: '自定义' },
  { value: 'nosubtitle', label: '无需字幕' },
]

export const VoiceType = { Library: 1, Cloned: 2 } as const
export const Plan = { WithSource: 1, NarrationOnly: 2, SubtitleOnly: 3 } as const

export const targetOptions = [
  { value: 1, label: '直接剪辑成品' },
  { value: 2, label: '手动调整分镜' },
]
export const planOptions = [
  { value: Plan.WithSource, label: '解说原声' },
  { value: Plan.NarrationOnly, label: '仅解说' },
  { value: Plan.SubtitleOnly, label: '字幕解说' },
]
export const lastHandleOptions = [
  { value: 1, label: '放弃该段' },
  { value: 2, label: '定格延长' },
]

/** Picture shapes, used to find `aspect` from a task's width and height. */
export const pictureShapes: readonly { aspect: number; name: string; width: number; height: number }[] = [
  { aspect: 1, name: '1:1', width: 1024, height: 1024 },
  { aspect: 2, name: '16:9', width: 1344, height: 768 },
  { aspect: 3, name: '9:16', width: 768, height: 1344 },
  { aspect: 4, name: '4:3', width: 1152, height: 896 },
  { aspect: 5, name: '3:4', width: 896, height: 1152 },
  { aspect: 6, name: '3:2', width: 1216, height: 832 },
  { aspect: 7, name: '2:3', width: 832, height: 1216 },
]

/** Style presets: a button puts a sample instruction into `describe`. */
export const stylePresets: readonly { label: string; text: string; plans: readonly number[] }[] = [
  { label: '控制风格', text: '使用幽默风趣解说风格', plans: [1, 2, 3] },
  { label: '指定片段', text: '第一段使用……片段', plans: [1, 2, 3] },
  { label: '强调主角', text: '主角是小花，你称他为花花', plans: [1, 2, 3] },
  { label: '英文解说', text: '使用英文输出解说内容', plans: [1, 2, 3] },
  { label: '第一人称', text: '使用小花第一人称自述风格解说', plans: [1, 2, 3] },
  { label: '原声数量', text: '输出原声片段占比30%', plans: [1] },
  {
    label: '开头高光',
    text: '输出的第一个片段从整体剧情中随机摘取“爽点内容，虐点内容，暧昧内容”类型的剧情的高光片段，不受其他约束',
    plans: [2],
  },
]

export function stylePresetsFor(plan: number) {
  return stylePresets.filter((preset) => preset.plans.includes(plan))
}

/** The target length of a new task, in seconds. */
export const defaultDuration = 60

export function defaultParams(): TaskParams {
  return {
    modelid: 1,
    target: 1,
    duration: defaultDuration,
    describe: '',
    introduce: '',
    reference: [],
    plan: Plan.NarrationOnly,
    aspect: 0,
    aspectname: '1:1',
    width: 0,
    height: 0,
    voicetype: VoiceType.Library,
    voiceid: 111,
    voicept: null,
    volume: 100,
    lasthandle: 1,
    bgm: null,
    bgmvolume: 30,
  }
}

export function defaultSubtitle(): SubtitleSettings {
  return {
    font: '阿里巴巴普惠体 3.0 55 Regular',
    fontname: '阿里巴巴普惠体',
    fontsize: 60,
    position: 'lower',
    positionY: 0,
    color: '#ffffff',
    stroke_color: '#000000',
    stroke_width: 2,
    bg_color: null,
    blur: 0,
    blurtop: 0,
    blurheight: 0,
    text: [],
  }
}

export function defaultVoice(): VoiceSettings {
  return {
    clone_name: '',
    name: '',
    spk_audio: '',
    emo_audio: '',
    voicerate: 1.1,
    volume: 100,
    speed: 'high',
    pitch: 'moderate',
    emotion: '',
  }
}

/** Everything the dialog edits, in one record. */
export type TaskState = {
  params: TaskParams
  subtitle: SubtitleSettings
  voice: VoiceSettings
  /** the "原字幕模糊效果" switch; written into the subtitle's `blur` */
  blurOn: boolean
  /** channel ids in use for the model; empty means none */
  channels: number[]
  /** the materials that get a task (the loaded task's material when editing) */
  materials: TaskMaterial[]
  /** the single material's length in seconds, when known */
  sourceDuration: number | null
  /** the loaded task's id when editing */
  taskId: number | null
  /** the loaded task's own fields that the dialog does not edit, sent back as loaded */
  loaded: JsonObject
}

export function newTaskState(materials: TaskMaterial[] = []): TaskState {
  return {
    params: defaultParams(),
    subtitle: defaultSubtitle(),
    voice: defaultVoice(),
    blurOn: false,
    channels: [],
    materials: [...materials],
    sourceDuration: null,
    taskId: null,
    loaded: {},
  }
}

/**
 * Applies the single material's length: a source shorter than the default
 * target becomes the target (whole seconds, at least 1).
 */
export function withSourceDuration(state: TaskState, seconds: number | null): void {
  if (seconds === null || !Number.isFinite(seconds) || seconds <= 0) return
  state.sourceDuration = seconds
  if (seconds < 60) state.params.duration = Math.max(1, Math.floor(seconds))
}

/** Where the service found the source's own subtitles, as fractions of the picture height. */
export type DetectedBand = { top: number; bottom: number }

/**
 * Reads a material record's `subtitleband`: null when there is none or it
 * does not describe a band inside the picture.
 */
export function readDetectedBand(value: unknown): DetectedBand | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null
  const { top, bottom } = value as { top?: unknown; bottom?: unknown }
  if (typeof top !== 'number' || typeof bottom !== 'number') return null
  if (!(top >= 0 && top < bottom && bottom <= 1)) return null
  return { top, bottom }
}

/**
 * A new task blurs the source's own subtitles where the service found them:
 * the switch on and the band in whole per cent, wide enough to cover it.
 */
export function withDetectedBand(state: TaskState, band: DetectedBand | null): void {
  if (band === null) return
  const top = Math.floor(band.top * 100)
  const bottom = Math.min(100, Math.ceil(band.bottom * 100))
  state.blurOn = true
  state.subtitle.blurtop = top
  state.subtitle.blurheight = Math.max(1, bottom - top)
}

/** The source length as "原片：M分S秒". */
export function sourceDurationText(seconds: number): string {
  const whole = Math.round(seconds)
  return `原片：${Math.floor(whole / 60)}分${whole % 60}秒`
}

/** Choosing a position sets the vertical offset that belongs to it. */
export function positionYFor(position: SubtitlePosition): number {
  if (position === 'customize') return 65
  if (position === 'lower') return 10
  return 0
}

export function aspectFromSize(width: number, height: number): { aspect: number; aspectname: string } | null {
  const shape = pictureShapes.find((s) => s.width === width && s.height === height)
  return shape ? { aspect: shape.aspect, aspectname: shape.name } : null
}

// ---- reading outside values -------------------------------------------------

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function parseJsonText(value: unknown): unknown {
  if (typeof value !== 'string') return value
  try {
    return JSON.parse(value)
  } catch {
    return undefined
  }
}

/** A list of whole ids from a list or a JSON text of one; anything else is empty. */
export function readIdList(value: unknown): number[] {
  const parsed = parseJsonText(value)
  if (!Array.isArray(parsed)) return []
  return parsed.filter((item): item is number => typeof item === 'number' && Number.isInteger(item))
}

// Keys that may hold null, with the type of their other values.
const nullableTypes: Record<string, 'string' | 'number'> = {
  stroke_color: 'string',
  bg_color: 'string',
  bgm: 'string',
  voiceid: 'number',
  voicept: 'number',
}

/** A copy of `defaults` with each key of `source` whose value has the key's type. */
function mergeTyped<T extends object>(defaults: T, source: unknown): T {
  const result = { ...defaults }
  if (!isObject(source)) return result
  const target = result as Record<string, unknown>
  for (const [key, fallback] of Object.entries(defaults)) {
    const value = source[key]
    if (value === undefined) continue
    const expected = nullableTypes[key] ?? typeof fallback
    if (value === null) {
      if (key in nullableTypes) target[key] = null
    } else if (Array.isArray(fallback)) {
      if (Array.isArray(value)) target[key] = [...value]
    } else if (typeof value === expected) {
      target[key] = value
    }
  }
  return result
}

export function readParams(source: unknown, base: TaskParams = defaultParams()): TaskParams {
  const params = mergeTyped(base, source)
  params.reference = readIdList(params.reference)
  return params
}

export function readSubtitle(source: unknown): SubtitleSettings {
  const defaults = defaultSubtitle()
  const subtitle = mergeTyped(defaults, parseJsonText(source))
  if (!subtitlePositions.some((p) => p.value === subtitle.position)) subtitle.position = defaults.position
  return subtitle
}

export function readVoice(source: unknown): VoiceSettings {
  return mergeTyped(defaultVoice(), parseJsonText(source))
}

const decodedKeys = new Set(['subtitle', 'voicedeploy', 'reference', 'channel', 'video'])

/**
 * The state of a loaded task ("/aigc/narrate/gettask" `data.task`). Absent or
 * malformed JSON texts fall back to the defaults.
 */
export function loadTask(task: JsonObject): TaskState {
  const state = newTaskState()
  state.params = readParams(task)
  state.params.reference = readIdList(task.reference ?? '[]')
  state.subtitle = readSubtitle(task.subtitle)
  state.blurOn = state.subtitle.blur === 1
  state.voice = readVoice(task.voicedeploy)
  state.channels = readIdList(task.channel)
  const shape = aspectFromSize(state.params.width, state.params.height)
  state.params.aspect = shape?.aspect ?? 0
  if (shape) state.params.aspectname = shape.aspectname
  state.taskId = typeof task.id === 'number' ? task.id : null
  const video = task.video
  if (isObject(video) && typeof video.id === 'number') {
    state.materials = [{ id: video.id, path: typeof video.path === 'string' ? video.path : undefined }]
  }
  for (const [key, value] of Object.entries(task)) {
    if (!decodedKeys.has(key) && !(key in state.params)) state.loaded[key] = value
  }
  return state
}

// ---- confirming -------------------------------------------------------------

export type ConfirmCheck =
  | { ok: false; text: string }
  /** `askBlur`: the user must confirm that the source's subtitles stay unblurred */
  | { ok: true; askBlur: boolean }

export const targetDurationRefusal = '请输入目标时长，至少1秒'

/** A target length the service can work to: whole seconds, at least 1. */
export function isTargetDuration(value: number | null): value is number {
  return value !== null && Number.isInteger(value) && value >= 1
}

/** The checks before sending, in the order the user meets them. */
export function checkConfirm(state: TaskState): ConfirmCheck {
  const { params, voice } = state
  if (state.materials.length === 0) return { ok: false, text: '请选择视频' }
  // Plan 3 speaks nothing and hides the voice settings, so they are not checked.
  const speaks = params.plan !== Plan.SubtitleOnly
  if (speaks && params.voicetype === VoiceType.Library && !params.voiceid) return { ok: false, text: '请选择音色' }
  if (speaks && params.voicetype === VoiceType.Cloned) {
    if (voice.spk_audio !== '') return { ok: false, text: '音色需要重新克隆使用' }
    if (voice.clone_name === '') return { ok: false, text: '请选择克隆音色音频' }
  }
  if (!isTargetDuration(params.duration)) return { ok: false, text: targetDurationRefusal }
  if (state.materials.length === 1 && state.sourceDuration !== null && params.duration > state.sourceDuration) {
    return { ok: false, text: '目标时长不能超过原素材时长' }
  }
  const blurAsked = (params.plan === Plan.WithSource || params.plan === Plan.NarrationOnly) && !state.blurOn
  return { ok: true, askBlur: blurAsked }
}

export const blurQuestion = {
  title: '确认提交',
  content: '是否不打开原字幕模糊？不打开时会导致原字幕和解说字幕同时出现。',
}

/** The subtitle settings as sent: the blur switch decides `blur`. */
export function subtitleForRequest(state: TaskState): SubtitleSettings {
  return { ...state.subtitle, blur: state.blurOn ? 1 : 0 }
}

/**
 * The body of "/aigc/narrate/addtask". A new task names its material with
 * `videoid`; an edited task sends its own fields as loaded, with its `id`.
 */
export function buildRequest(state: TaskState, material?: TaskMaterial): JsonObject {
  const body: JsonObject = {
    ...state.loaded,
    ...state.params,
    reference: [...state.params.reference],
    channel: state.channels.length > 0 ? JSON.stringify(state.channels) : null,
    subtitle: JSON.stringify(subtitleForRequest(state)),
    voicedeploy: JSON.stringify(state.voice),
  }
  if (state.taskId !== null) body.id = state.taskId
  if (material) body.videoid = material.id
  return body
}

/** The message for one failed material of a batch; `position` counts from 1. */
export function batchFailureText(position: number, failure: { refused: string } | { thrown: string }): string {
  return 'refused' in failure
    ? `视频 ${position} 添加失败: ${failure.refused}`
    : `视频 ${position} 提交错误: ${failure.thrown}`
}

/** The closing report of a batch: successes, then failures, each only when non-zero. */
export function batchSummary(succeeded: number, failed: number): { type: 'success' | 'error'; text: string }[] {
  const lines: { type: 'success' | 'error'; text: string }[] = []
  if (succeeded > 0) lines.push({ type: 'success', text: `成功提交 ${succeeded} 个视频` })
  if (failed > 0) lines.push({ type: 'error', text: `失败 ${failed} 个视频` })
  return lines
}
