import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Material } from './records'
import { SubmissionQueue, waitingText } from './submissionQueue'

type Said = [kind: string, text: string]

function material(id: number, parsestatus = 0, remarks = `片${id}`): Material {
  return { id, path: `/films/${id}.mp4`, remarks, parsestatus }
}

/** A queue over a small in-memory service whose materials the test controls. */
function harness(materials: Material[]) {
  const said: Said[] = []
  const shown = new Map(materials.map((m) => [m.id, { ...m }]))
  const submissions: number[] = []
  const unselected: number[] = []
  let submit: (m: Material) => Promise<void> = async () => {}
  const queue = new SubmissionQueue({
    refresh: async (id) => shown.get(id),
    submit: (m) => {
      submissions.push(m.id)
      return submit(m)
    },
    setParseStatus: (id, status) => {
      const m = shown.get(id)
      if (m) m.parsestatus = status
    },
    unselect: (id) => unselected.push(id),
    notify: {
      info: (t) => said.push(['info', t]),
      success: (t) => said.push(['success', t]),
      warning: (t) => said.push(['warning', t]),
      error: (t) => said.push(['error', t]),
    },
  })
  return {
    queue,
    said,
    shown,
    submissions,
    unselected,
    setSubmit(fn: (m: Material) => Promise<void>) {
      submit = fn
    },
  }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('submission queue', () => {
  it('submits one at a time with 500 ms between, skips what the service parsed meanwhile', async () => {
    const h = harness([material(1), material(2), material(3)])
    let inFlight = 0
    let most = 0
    h.setSubmit(async () => {
      inFlight++
      most = Math.max(most, inFlight)
      await new Promise((r) => setTimeout(r, 1000))
      inFlight--
    })
    expect(h.queue.add([material(1), material(2), material(3)])).toBe(3)
    // The service reports the second as parsed before its turn comes.
    h.shown.get(2)!.parsestatus = 2
    expect([1, 2, 3].map((id) => h.queue.place(id))).toEqual([1, 2, 3])
    const run = h.queue.start()
    expect(h.queue.has(1)).toBe(true)
    // The one being submitted has left the waiting places; the others move up.
    expect([1, 2, 3].map((id) => h.queue.place(id))).toEqual([0, 1, 2])
    await vi.advanceTimersByTimeAsync(1000)
    // After the first submission, the queue pauses 500 ms before looking at the next.
    expect(h.submissions).toEqual([1])
    await vi.advanceTimersByTimeAsync(10_000)
    await run
    expect(h.submissions).toEqual([1, 3])
    expect(most).toBe(1)
    expect(h.said).toEqual([
      ['info', '正在提交: 片1'],
      ['success', '视频 片1 提交完成'],
      ['warning', '视频 片2 已解析,跳过'],
      ['info', '正在提交: 片3'],
      ['success', '视频 片3 提交完成'],
      ['success', '队列全部提交完成'],
    ])
    expect(h.unselected).toEqual([1, 2, 3])
    expect(h.shown.get(1)!.parsestatus).toBe(1)
    expect(h.queue.has(3)).toBe(false)
    expect(h.queue.isRunning).toBe(false)
  })

  it('warns at 10 minutes and every 10 s after while a submission takes 10 min 25 s', async () => {
    const h = harness([material(7, 0, '长片')])
    h.setSubmit(() => new Promise((r) => setTimeout(r, 625_000)))
    h.queue.add([material(7, 0, '长片')])
    const run = h.queue.start()
    await vi.advanceTimersByTimeAsync(626_000)
    await run
    const warnings = h.said.filter(([kind]) => kind === 'warning').map(([, text]) => text)
    expect(warnings).toEqual([
      '视频 "长片" 正在处理中,已等待超过10分钟...',
      '视频 "长片" 正在处理中,已等待 10分10秒...',
      '视频 "长片" 正在处理中,已等待 10分20秒...',
    ])
    // The reminders stop with the submission.
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.said.filter(([kind]) => kind === 'warning')).toHaveLength(3)
  })

  it('marks a failed submission, removes it and goes on with the next', async () => {
    const h = harness([material(1), material(2)])
    h.setSubmit(async (m) => {
      if (m.id === 1) throw new Error('提交解析视频失败')
    })
    h.queue.add([material(1), material(2)])
    const run = h.queue.start()
    await vi.runAllTimersAsync()
    await run
    expect(h.shown.get(1)!.parsestatus).toBe(3)
    expect(h.said).toContainEqual(['error', '视频 片1 解析失败: 提交解析视频失败,已从队列移除'])
    expect(h.submissions).toEqual([1, 2])
    expect(h.queue.has(1)).toBe(false)
  })

  it('refuses duplicates and never runs twice at once', async () => {
    const h = harness([material(1), material(2)])
    h.setSubmit(() => new Promise((r) => setTimeout(r, 100)))
    expect(h.queue.add([material(1)])).toBe(1)
    const run = h.queue.start()
    // Being submitted counts as queued; a second start does nothing.
    expect(h.queue.add([material(1), material(2)])).toBe(1)
    const second = h.queue.start()
    await vi.runAllTimersAsync()
    await Promise.all([run, second])
    expect(h.submissions).toEqual([1, 2])
    expect(h.said.filter(([, t]) => t === '队列全部提交完成')).toHaveLength(1)
  })

  it('uses the queued copy when the refreshed list does not show the material', async () => {
    const h = harness([])
    h.queue.add([material(9, 0, '不在本页')])
    const run = h.queue.start()
    await vi.runAllTimersAsync()
    await run
    expect(h.submissions).toEqual([9])
  })
})

describe('waitingText', () => {
  it.each([
    [0, '0秒'],
    [45, '45秒'],
    [60, '1分0秒'],
    [610, '10分10秒'],
    [3725, '62分5秒'],
  ])('%d s reads %s', (seconds, text) => {
    expect(waitingText(seconds)).toBe(text)
  })
})
