// What a narration task's card shows for its status: the progress ring, the
// status filter's labels and which buttons are offered.

import { TaskTarget } from './records'
import type { NarrateTaskRecord } from './records'

const progressByStatus: Record<string, number> = {
  INIT: 0,
  GENING: 10,
  GENOK: 20,
  VOICEOK: 30,
  CLIP: 40,
  EDITING: 60,
  COMPOUND: 80,
  // Draft export comes after composing and before success.
  EXPORT_DRAFT: 90,
  SUCCESS: 100,
}

/** Percentage for the progress ring; null for a failed task (no ring). */
export function taskProgress(status: string): number | null {
  if (status === 'FAIL') return null
  return progressByStatus[status] ?? 0
}

/** What a card's ring shows: the status it last saw and its percentage (null: no ring). */
export type RingState = { status: string; percent: number | null }

/** Statuses that begin a run of the task: a new or rewritten script. */
const runStarts = new Set(['INIT', 'GENING'])

function finished(status: string): boolean {
  return status === 'SUCCESS' || status === 'FAIL'
}

/**
 * The ring after the task's status changed. The stages do not report in the
 * order of their percentages ("CLIP" at 40 % comes before "VOICEOK" at 30 %),
 * so while a run goes on the ring never moves back; a run that starts again
 * (from a finished task, or with a new script) starts from its own stage.
 */
export function advanceRing(previous: RingState | null, status: string): RingState {
  const percent = taskProgress(status)
  const restarts =
    previous === null || previous.percent === null || finished(previous.status) || runStarts.has(status)
  if (percent === null || restarts) return { status, percent }
  return { status, percent: Math.max(previous.percent ?? 0, percent) }
}

/** The choices of the clip list's status filter. */
export const statusFilterOptions: readonly { label: string; value: string }[] = [
  { label: '新任务', value: 'INIT' },
  { label: '生成中', value: 'GENING' },
  { label: '剪辑中', value: 'EDITING' },
  { label: '合成中', value: 'COMPOUND' },
  { label: '剪辑成功', value: 'SUCCESS' },
  { label: '剪辑失败', value: 'FAIL' },
]

export type CardBody = 'player' | 'editShots' | 'progress' | 'message'

/** What fills a task card's body. */
export function cardBody(task: Pick<NarrateTaskRecord, 'status' | 'path' | 'target'>): CardBody {
  if (task.status === 'SUCCESS' && task.path) return 'player'
  if (task.target === TaskTarget.ManualShots && task.status === 'GENOK') return 'editShots'
  if (task.status === 'SUCCESS' || task.status === 'FAIL') return 'message'
  return 'progress'
}

/** The buttons and menu entries a card offers for its status. */
export function taskActions(status: string) {
  const finished = status === 'SUCCESS' || status === 'FAIL'
  return {
    stop: !finished && status !== 'GENOK',
    editDisabled: status === 'GENING',
    editTask: status !== 'GENING',
    editShots: status !== 'INIT' && status !== 'GENING',
    reset: finished,
    file: status === 'SUCCESS',
  }
}

/** A finished video's length on its card, as minutes and two-digit seconds; "" when unknown. */
export function videoLengthText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return ''
  const whole = Math.round(seconds)
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}
