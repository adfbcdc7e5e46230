// The progress of a material's submission as its card shows it: read from
// the "parseVideo" event's progress field, and worded for the card.

import { waitingText } from './submissionQueue'

/** What the backend reports while a material is submitted. */
export type SubmissionProgress = {
  /** 0 to 100 over the whole submission */
  percent: number
  /** 'sound' | 'picture' | 'upload' | 'submit' */
  stage: string
  /** the piece or file being worked on, from 1, of count */
  index: number
  count: number
  /** seconds left, once the backend can estimate them */
  left?: number
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

/** The material id and progress of a "parseVideo" event, or null when it carries none. */
export function readSubmissionProgress(data: unknown): { id: number; progress: SubmissionProgress } | null {
  if (!isRecord(data) || !finite(data.id) || data.status !== 1 || !isRecord(data.progress)) return null
  const p = data.progress
  if (!finite(p.percent) || typeof p.stage !== 'string' || !finite(p.index) || !finite(p.count)) return null
  const progress: SubmissionProgress = {
    percent: Math.min(100, Math.max(0, p.percent)),
    stage: p.stage,
    index: p.index,
    count: p.count,
  }
  if (finite(p.left) && p.left >= 0) progress.left = p.left
  return { id: data.id, progress }
}

/** The stage in the card's words, with the piece or file number where there are several. */
export function stageText(progress: SubmissionProgress): string {
  const of = progress.count > 1 ? ` ${progress.index}/${progress.count}` : ''
  switch (progress.stage) {
    case 'sound':
      return '提取音频'
    case 'picture':
      return `压缩画面${of}`
    case 'upload':
      return `上传文件${of}`
    case 'submit':
      return '提交解析'
    default:
      return '处理中'
  }
}

/** The percentage as the card prints it: whole numbers, never 100 before the end. */
export function percentText(progress: SubmissionProgress): string {
  const shown = progress.percent >= 100 ? 100 : Math.min(99, Math.floor(progress.percent))
  return `${shown}%`
}

/** "剩余约 …" once an estimate exists, else "正在估算剩余时间". */
export function leftText(progress: SubmissionProgress): string {
  if (progress.left === undefined) return '正在估算剩余时间'
  return `剩余约 ${waitingText(Math.max(1, progress.left))}`
}

/** A waiting material's place in the submission queue. */
export function queuePlaceText(place: number): string {
  return `排队中 · 第 ${place} 位`
}
