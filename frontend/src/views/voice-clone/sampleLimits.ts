// The length checks of a voice sample cut out of a video.

/** Shortest sample the clone accepts, in seconds. */
export const minSampleSeconds = 8

/** One piece of the sample. duration is the entered length; played the length
 * read from the extracted file, null while unknown or unreadable. */
export type PieceLength = { duration: number; played: number | null }

/** Sum in whole milliseconds, so that float noise never crosses a limit. */
function sum(values: readonly number[]): number {
  return Math.round(values.reduce((total, value) => total + value, 0) * 1000) / 1000
}

/** Why the chosen lines cannot be extracted together, or null when they can. */
export function batchProblem(durations: readonly number[], limit: number): string | null {
  if (durations.length === 0) return '请选择要提取的台词片段'
  const total = sum(durations)
  if (total > limit) return `所选片段总时长(${total.toFixed(1)}秒)超过最大限制(${limit}秒)`
  return null
}

/** The sample's length: the pieces' played lengths (else entered), rounded to 0.1 s. */
export function sampleTotal(pieces: readonly PieceLength[]): number {
  return Math.round(sum(pieces.map((piece) => piece.played ?? piece.duration)) * 10) / 10
}

/** Why the extracted pieces cannot become the sample, or null when they can. */
export function sampleProblem(pieces: readonly PieceLength[], limit: number): string | null {
  const total = sampleTotal(pieces)
  if (total < minSampleSeconds) return `音频总时长${total.toFixed(1)}秒，不能少于8秒`
  if (total > limit) return `音频总时长${total.toFixed(1)}秒，超过最大限制${limit}秒`
  return null
}

/** Why a manual piece cannot be extracted, or null when it can. */
export function pieceProblem(start: number | null, duration: number | null): string | null {
  if (start === null || !Number.isFinite(start) || start < 0) return '请输入有效的开始时间'
  if (duration === null || !Number.isFinite(duration) || duration <= 0) return '请输入有效的时长，必须大于0'
  return null
}
