// The pieces of a voice sample cut out of a video: extracted, replaced and
// deleted together with their files, then checked and joined into one sample.

import { reactive, ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import { Core } from '../../bridge'
import { audioDuration } from '../../composables/useAudioPreview'
import { localFileUrl } from '../../lib/fileUrl'
import { errorText } from '../../lib/notify'
import type { TimedLine } from './dialogueLine'
import { batchProblem, pieceProblem, sampleProblem } from './sampleLimits'

export type AudioPiece = {
  key: number
  /** seconds, three decimals */
  start: number | null
  duration: number | null
  /** the extracted file, "" until extracted */
  path: string
  text: string
  /** the length read from the extracted file, null while unknown */
  played: number | null
}

export type Sample = { path: string; text: string }

export function useAudioPieces(videoPath: () => string, limit: () => number) {
  const message = useMessage()
  const pieces = ref<AudioPiece[]>([])
  const busy = ref(false)
  /** Dialogue lines (by position) and pieces (by key) being extracted; a click on one of them waits. */
  const runningLines = reactive(new Set<number>())
  const runningPieces = reactive(new Set<number>())
  let nextKey = 1

  function piece(start: number, duration: number, text: string): AudioPiece {
    return { key: nextKey++, start, duration, path: '', text, played: null }
  }

  async function dropFile(path: string) {
    if (!path) return
    try {
      await Core.DeleteFile(path)
    } catch (err) {
      console.warn('audio piece: deleting its file failed', err)
    }
  }

  /** Extracts (or re-extracts) one piece; its old file is deleted. A piece already running is left alone. */
  async function extract(target: AudioPiece, quiet = false): Promise<boolean> {
    if (runningPieces.has(target.key)) return false
    const problem = pieceProblem(target.start, target.duration)
    if (problem) {
      message.warning(problem)
      return false
    }
    runningPieces.add(target.key)
    try {
      const path = await Core.ExtractAudio(videoPath(), target.start ?? 0, target.duration ?? 0)
      const old = target.path
      target.path = path
      target.played = await audioDuration(localFileUrl(path, Date.now()))
      if (old && old !== path) await dropFile(old)
      if (!quiet) message.success('提取成功')
      return true
    } catch (err) {
      message.error(errorText(err))
      return false
    } finally {
      runningPieces.delete(target.key)
    }
  }

  function addManual() {
    pieces.value.push(piece(0, 5, ''))
  }

  /** Extracts one dialogue line as a new piece; clicks while it runs add nothing. */
  async function extractLine(line: TimedLine, position: number) {
    if (runningLines.has(position)) return
    runningLines.add(position)
    try {
      pieces.value.push(piece(line.start, line.duration, line.text))
      const added = pieces.value[pieces.value.length - 1]
      if (added) await extract(added)
    } finally {
      runningLines.delete(position)
    }
  }

  async function remove(target: AudioPiece) {
    pieces.value = pieces.value.filter((item) => item.key !== target.key)
    await dropFile(target.path)
  }

  async function clear() {
    const old = pieces.value
    pieces.value = []
    await Promise.all(old.map((item) => dropFile(item.path)))
  }

  /** Replaces every piece by the chosen lines, extracted anew. */
  async function extractLines(lines: readonly TimedLine[]) {
    const problem = batchProblem(
      lines.map((line) => line.duration),
      limit(),
    )
    if (problem) {
      message.warning(problem)
      return
    }
    busy.value = true
    try {
      await clear()
      pieces.value = lines.map((line) => piece(line.start, line.duration, line.text))
      let done = 0
      for (const item of pieces.value) if (await extract(item, true)) done++
      message.success(`成功提取 ${done} 个片段`)
    } finally {
      busy.value = false
    }
  }

  /** The sample the pieces make: one piece as it is, several joined in list order. */
  async function makeSample(): Promise<Sample | null> {
    if (pieces.value.length === 0) {
      message.warning('请至少提取一个音频片段')
      return null
    }
    const extracted = pieces.value.filter((item) => item.path !== '')
    if (extracted.length === 0) {
      message.warning('请先提取音频片段')
      return null
    }
    const problem = sampleProblem(
      extracted.map((item) => ({ duration: item.duration ?? 0, played: item.played })),
      limit(),
    )
    if (problem) {
      message.warning(problem)
      return null
    }
    const text = extracted
      .map((item) => item.text.trim())
      .filter((line) => line !== '')
      .join(' ')
    if (extracted.length === 1) {
      const only = extracted[0] as AudioPiece
      pieces.value = pieces.value.filter((item) => item.key !== only.key)
      return { path: only.path, text }
    }
    busy.value = true
    try {
      const path = await Core.MergeAudio(extracted.map((item) => item.path))
      // Joining deleted the joined files.
      pieces.value = pieces.value.filter((item) => item.path === '')
      return { path, text }
    } catch (err) {
      message.error(errorText(err))
      return null
    } finally {
      busy.value = false
    }
  }

  return { pieces, busy, runningLines, runningPieces, addManual, extract, extractLine, extractLines, remove, clear, makeSample }
}
