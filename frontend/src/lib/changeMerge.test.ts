import { afterEach, describe, expect, it, vi } from 'vitest'
import { mergeChanges, minimumGapMs, throttledFrames } from './changeMerge'

type TaskChange = { id: number; status?: string; message?: string; path?: string }

/** A merger whose flushes the test runs by hand. */
function setUp() {
  const due: (() => void)[] = []
  const applied: TaskChange[][] = []
  const take = mergeChanges<TaskChange>((changes) => applied.push(changes), (flush) => due.push(flush))
  const flushNow = () => due.splice(0).forEach((flush) => flush())
  return { take, applied, due, flushNow }
}

describe('mergeChanges', () => {
  it('applies nothing before the flush, then one merged change per record in first-change order', () => {
    const { take, applied, due, flushNow } = setUp()
    take({ id: 2, status: 'CLIP', message: '开始剪辑' })
    take({ id: 1, status: 'EDITING' })
    take({ id: 2, status: 'EDITING', message: undefined, path: '' })
    take({ id: 2, message: '剪辑分镜中' })
    expect(applied).toEqual([])
    expect(due).toHaveLength(1)
    flushNow()
    expect(applied).toEqual([
      [
        { id: 2, status: 'EDITING', message: '剪辑分镜中', path: '' },
        { id: 1, status: 'EDITING' },
      ],
    ])
  })

  it('starts afresh after each flush and schedules only when something waits', () => {
    const { take, applied, due, flushNow } = setUp()
    take({ id: 1, status: 'COMPOUND' })
    flushNow()
    flushNow()
    expect(due).toHaveLength(0)
    take({ id: 1, message: '合成视频中' })
    flushNow()
    expect(applied).toEqual([[{ id: 1, status: 'COMPOUND' }], [{ id: 1, message: '合成视频中' }]])
  })
})

describe('throttledFrames', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('flushes on the next frame after a quiet spell, and keeps the gap between flushes', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame', 'performance'] })
    const schedule = throttledFrames()
    const flushedAt: number[] = []
    const flush = () => flushedAt.push(performance.now())

    schedule(flush)
    vi.advanceTimersByTime(20)
    expect(flushedAt).toHaveLength(1)
    expect(flushedAt[0]).toBeLessThanOrEqual(17)

    schedule(flush)
    vi.advanceTimersByTime(minimumGapMs - 40)
    expect(flushedAt).toHaveLength(1)
    vi.advanceTimersByTime(60)
    expect(flushedAt).toHaveLength(2)
    expect(flushedAt[1] - flushedAt[0]).toBeGreaterThanOrEqual(minimumGapMs)

    vi.advanceTimersByTime(1000)
    schedule(flush)
    vi.advanceTimersByTime(20)
    expect(flushedAt).toHaveLength(3)
  })
})
