// Shot times as the editor shows them: "HH:MM:SS.mmm", and the texts it
// accepts back.

const pad = (value: number, width: number) => String(value).padStart(width, '0')

/** Seconds as "HH:MM:SS.mmm", milliseconds rounded. */
export function formatShotTime(seconds: number): string {
  const total = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) * 1000))
  const ms = total % 1000
  const s = Math.floor(total / 1000) % 60
  const m = Math.floor(total / 60_000) % 60
  const h = Math.floor(total / 3_600_000)
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)}.${pad(ms, 3)}`
}

const shotTimePattern = /^(?:(\d+):)?(\d+):(\d+(?:\.\d*)?)$/

/**
 * Reads "H:M:S" or "M:S", the seconds with an optional fraction and a decimal
 * comma read as a point. Null for any other text.
 */
export function readShotTime(text: string): number | null {
  const match = shotTimePattern.exec(text.trim().replace(',', '.'))
  if (!match) return null
  const [, hours, minutes, seconds] = match
  const value = Number(hours ?? 0) * 3600 + Number(minutes) * 60 + Number(seconds)
  // Whole milliseconds, so that 1:05.5 is exactly 65.5.
  return Math.round(value * 1000) / 1000
}

/** The seconds a time text is saved as: unreadable texts count as 0. */
export function parseShotTime(text: string): number {
  return readShotTime(text) ?? 0
}
