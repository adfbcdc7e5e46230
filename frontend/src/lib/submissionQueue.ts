// The page's queue of materials waiting to be submitted for analysis. It
// submits one material at a time, so that submissions never overlap, and
// reports every step to the user. It lives as long as the page.

import type { Notifier } from './notify'
import { errorText } from './notify'
import { materialName, ParseStatus } from './records'
import type { Material } from './records'

/** Timer functions; tests hand in fake ones. */
export type Clock = {
  setTimeout(callback: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
  setInterval(callback: () => void, ms: number): unknown
  clearInterval(handle: unknown): void
}

export const systemClock: Clock = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
}

export type SubmissionDeps = {
  /** Lists the materials again and returns the fresh copy of this one, if shown. */
  refresh(id: number): Promise<Material | undefined>
  /** Core.ParseVideo for this material; rejects with the error's text. */
  submit(material: Material): Promise<void>
  /** Changes the parse status of the shown material on the page only. */
  setParseStatus(id: number, status: number): void
  /** Removes the material from the page's selection. */
  unselect(id: number): void
  notify: Notifier
  clock?: Clock
  /** Called whenever what is queued or being submitted changes. */
  onChange?(): void
}

/** After this long a submission is reported as slow. */
export const slowAfterMs = 10 * 60 * 1000
/** From then on it is reported again this often. */
export const slowRepeatMs = 10 * 1000
/** Pause between two submissions. */
export const pauseBetweenMs = 500

/** A waiting time as "M分S秒", or "S秒" under a minute. */
export function waitingText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds))
  const minutes = Math.floor(whole / 60)
  const rest = whole % 60
  return minutes > 0 ? `${minutes}分${rest}秒` : `${rest}秒`
}

export class SubmissionQueue {
  private readonly waiting: Material[] = []
  private current: number | null = null
  private running = false
  private readonly deps: SubmissionDeps
  private readonly clock: Clock

  constructor(deps: SubmissionDeps) {
    this.deps = deps
    this.clock = deps.clock ?? systemClock
  }

  /** Whether the material waits in the queue or is being submitted. */
  has(id: number): boolean {
    return this.current === id || this.waiting.some((material) => material.id === id)
  }

  /** A waiting material's place in the queue, from 1; 0 when it is not waiting. */
  place(id: number): number {
    return this.waiting.findIndex((material) => material.id === id) + 1
  }

  get isRunning(): boolean {
    return this.running
  }

  get size(): number {
    return this.waiting.length
  }

  /** Appends the materials not queued yet; returns how many were appended. */
  add(materials: readonly Material[]): number {
    let appended = 0
    for (const material of materials) {
      if (this.has(material.id)) continue
      this.waiting.push({ ...material })
      appended++
    }
    if (appended > 0) this.deps.onChange?.()
    return appended
  }

  /** Runs the queue until it is empty; does nothing while it already runs. */
  async start(): Promise<void> {
    if (this.running) return
    this.running = true
    try {
      for (let next = this.waiting.shift(); next; next = this.waiting.shift()) {
        await this.submitOne(next)
        await this.pause(pauseBetweenMs)
      }
      this.deps.notify.success('队列全部提交完成')
    } finally {
      this.running = false
      this.current = null
      this.deps.onChange?.()
    }
  }

  private async submitOne(queued: Material): Promise<void> {
    const { notify } = this.deps
    this.current = queued.id
    this.deps.onChange?.()
    try {
      const fresh = await this.refreshQuietly(queued)
      const name = materialName(fresh)
      if (fresh.parsestatus === ParseStatus.Parsed) {
        notify.warning(`视频 ${name} 已解析,跳过`)
        return
      }
      notify.info(`正在提交: ${name}`)
      this.deps.setParseStatus(fresh.id, ParseStatus.Parsing)
      const stopReminders = this.remindWhileSlow(name)
      try {
        await this.deps.submit(fresh)
        stopReminders()
        notify.success(`视频 ${name} 提交完成`)
      } catch (err) {
        stopReminders()
        this.deps.setParseStatus(fresh.id, ParseStatus.Failed)
        notify.error(`视频 ${name} 解析失败: ${errorText(err)},已从队列移除`)
      }
    } finally {
      this.deps.unselect(queued.id)
      this.current = null
      this.deps.onChange?.()
    }
  }

  /** The fresh copy of the material; the queued copy when listing fails or it is not shown. */
  private async refreshQuietly(queued: Material): Promise<Material> {
    try {
      return (await this.deps.refresh(queued.id)) ?? queued
    } catch {
      return queued
    }
  }

  /** Warns after ten minutes, then every ten seconds; returns the stop function. */
  private remindWhileSlow(name: string): () => void {
    const { clock, deps } = this
    let repeater: unknown = null
    let repetitions = 0
    const first = clock.setTimeout(() => {
      deps.notify.warning(`视频 "${name}" 正在处理中,已等待超过10分钟...`)
      repeater = clock.setInterval(() => {
        repetitions++
        const waited = (slowAfterMs + repetitions * slowRepeatMs) / 1000
        deps.notify.warning(`视频 "${name}" 正在处理中,已等待 ${waitingText(waited)}...`)
      }, slowRepeatMs)
    }, slowAfterMs)
    return () => {
      clock.clearTimeout(first)
      if (repeater !== null) clock.clearInterval(repeater)
    }
  }

  private pause(ms: number): Promise<void> {
    return new Promise((resolve) => this.clock.setTimeout(resolve, ms))
  }
}
