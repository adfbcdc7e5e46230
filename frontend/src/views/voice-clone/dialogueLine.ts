// Dialogue lines of a material and the time ranges they cover.

/** A dialogue line as the material detail lists it: time texts and the spoken text. */
export type DialogueLine = {
  start: string
  end: string
  text: string
}

/** A line with its range read: seconds with three decimals. */
export type TimedLine = {
  start: number
  end: number
  duration: number
  text: string
  rangeText: string
}

const fallbackLength = 5

const round3 = (value: number) => Math.round(value * 1000) / 1000

/**
 * Reads "H:M:S", "M:S" or "S", with a fraction after "," or "."; null for
 * any other text.
 */
export function readLineTime(text: string): number | null {
  const parts = text.trim().replace(',', '.').split(':')
  if (parts.length > 3) return null
  const wholes = parts.slice(0, -1)
  const seconds = parts[parts.length - 1] ?? ''
  if (!wholes.every((part) => /^\d+$/.test(part)) || !/^\d+(\.\d*)?$/.test(seconds)) return null
  return round3(parts.reduce((sum, part) => sum * 60 + Number(part), 0))
}

/** Splits a range text at "-", "~" or "到". */
export function splitRange(text: string): [string, string] | null {
  const parts = text.split(/[-~到]/)
  return parts.length === 2 ? [parts[0] ?? '', parts[1] ?? ''] : null
}

const pad = (value: number, width: number) => String(value).padStart(width, '0')

/** Seconds as "MM:SS.mmm" (hours in front when there are any). */
export function formatLineTime(seconds: number): string {
  const total = Math.round(seconds * 1000)
  const ms = total % 1000
  const s = Math.floor(total / 1000) % 60
  const m = Math.floor(total / 60_000) % 60
  const h = Math.floor(total / 3_600_000)
  const clock = `${pad(m, 2)}:${pad(s, 2)}.${pad(ms, 3)}`
  return h > 0 ? `${pad(h, 2)}:${clock}` : clock
}

/**
 * The line's range. Its start may hold a whole range ("00:01-00:03"); an
 * end that is missing or not after the start becomes start + 5 s. Null when
 * the start cannot be read.
 */
export function timeLine(line: DialogueLine): TimedLine | null {
  let startText = line.start
  let endText = line.end
  const joined = line.end.trim() === '' ? splitRange(line.start) : null
  if (joined) [startText, endText] = joined
  const start = readLineTime(startText)
  if (start === null) return null
  const readEnd = readLineTime(endText)
  const end = readEnd !== null && readEnd > start ? readEnd : round3(start + fallbackLength)
  return {
    start,
    end,
    duration: round3(end - start),
    text: line.text,
    rangeText: `${formatLineTime(start)}-${formatLineTime(end)}`,
  }
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

/** The dialogue lines of "/aigc/material/detail"'s data.scripts: a list or its JSON text. */
export function dialogueLines(scripts: unknown): DialogueLine[] {
  let list = scripts
  if (typeof scripts === 'string') {
    try {
      list = JSON.parse(scripts)
    } catch {
      return []
    }
  }
  if (!Array.isArray(list)) return []
  return list
    .filter((item): item is Record<string, unknown> => !!item && typeof item === 'object')
    .map((item) => ({ start: textOf(item.start), end: textOf(item.end), text: textOf(item.text) }))
}
