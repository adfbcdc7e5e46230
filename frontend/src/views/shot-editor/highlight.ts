// The source's highlight moments, decoded from the summary the service writes.

export type Highlight = {
  /** position in the shown list, from 0 */
  index: number
  start: number
  end: number
  /** "MM:SS.mmm-MM:SS.mmm": identifies the highlight in the inserted cache */
  range: string
  startText: string
  endText: string
  description: string
}

const summaryLists = ['highlight', 'pain', 'romance', 'twist'] as const

const pad = (value: number, width: number) => String(value).padStart(width, '0')

/** Seconds as "MM:SS.mmm", milliseconds rounded; minutes keep counting past 59. */
export function formatHighlightTime(seconds: number): string {
  const total = Math.max(0, Math.round(seconds * 1000))
  const ms = total % 1000
  const s = Math.floor(total / 1000) % 60
  const m = Math.floor(total / 60_000)
  return `${pad(m, 2)}:${pad(s, 2)}.${pad(ms, 3)}`
}

/** Reads "M:S.f", "H:M:S.f" or plain seconds (a number or its text); 0 otherwise. */
export function parseHighlightTime(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) && value > 0 ? value : 0
  if (typeof value !== 'string') return 0
  const parts = value.trim().replace(',', '.').split(':')
  if (parts.length > 3 || parts.some((part) => !/^\d+(\.\d*)?$/.test(part))) return 0
  return parts.reduce((sum, part) => sum * 60 + Number(part), 0)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

function describe(entry: Record<string, unknown>): string {
  return text(entry.picture) || text(entry.description) || text(entry.text)
}

function makeHighlight(start: number, end: number, description: string): Omit<Highlight, 'index'> {
  const startText = formatHighlightTime(start)
  const endText = formatHighlightTime(end)
  return { start, end, startText, endText, range: `${startText}-${endText}`, description }
}

/** The JSON object inside a summary, which a writer may have fenced as a code block. */
function summaryObject(summary: string): Record<string, unknown> | null {
  const unfenced = summary
    .trim()
    .replace(/^```(?:json)?\s*/i, '')
    .replace(/\s*```$/, '')
  try {
    const value: unknown = JSON.parse(unfenced)
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null
  } catch {
    return null
  }
}

/**
 * The summary's highlights: the lists highlight, pain, romance and twist in
 * that order, sorted by start, repeats of a range dropped, numbered from 0. A
 * summary that is not a JSON object gives one entry per non-blank line.
 */
export function decodeSummary(summary: string): Highlight[] {
  const object = summaryObject(summary)
  if (object === null) {
    return summary
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== '')
      .map((line, index) => ({ index, ...makeHighlight(0, 0, line) }))
  }
  const collected = summaryLists.flatMap((name) => {
    const list = object[name]
    if (!Array.isArray(list)) return []
    return list
      .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === 'object')
      .map((entry) => makeHighlight(parseHighlightTime(entry.start), parseHighlightTime(entry.end), describe(entry)))
  })
  collected.sort((a, b) => a.start - b.start)
  const seen = new Set<string>()
  return collected
    .filter((entry) => !seen.has(entry.range) && !!seen.add(entry.range))
    .map((entry, index) => ({ index, ...entry }))
}

/** The stored summary from "/aigc/narrate/gethighlightlist": the list's first element,
 * as a text or an object carrying it. */
export function storedSummary(list: unknown): string {
  if (!Array.isArray(list) || list.length === 0) return ''
  const first: unknown = list[0]
  if (typeof first === 'string') return first
  if (first && typeof first === 'object') {
    const record = first as Record<string, unknown>
    for (const key of ['summary', 'content', 'text']) {
      if (typeof record[key] === 'string') return record[key] as string
    }
  }
  return ''
}

/** The local-storage key of the highlights already inserted for a material and task. */
export function highlightCacheKey(materialId: number, taskId: number): string {
  return `highlight_cache_${materialId}_${taskId}`
}

/** The inserted ranges; a damaged entry counts as none. */
export function readInsertedRanges(storage: Storage, materialId: number, taskId: number): string[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(highlightCacheKey(materialId, taskId)) ?? '[]')
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []
  } catch {
    return []
  }
}

export function addInsertedRange(storage: Storage, materialId: number, taskId: number, range: string): void {
  const ranges = readInsertedRanges(storage, materialId, taskId)
  if (!ranges.includes(range)) ranges.push(range)
  storage.setItem(highlightCacheKey(materialId, taskId), JSON.stringify(ranges))
}

export function clearInsertedRanges(storage: Storage, materialId: number, taskId: number): void {
  storage.removeItem(highlightCacheKey(materialId, taskId))
}
