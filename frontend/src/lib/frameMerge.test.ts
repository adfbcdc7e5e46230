import { describe, expect, it } from 'vitest'
import { mergePerFrame } from './frameMerge'

type TaskChange = { id: number; status?: string; message?: string; path?: string }

/** A merger whose frames the test runs by hand. */
function setUp() {
  const frames: (() => void)[] = []
  const applied: TaskChange[][] = []
  const take = mergePerFrame<TaskChange>((changes) => applied.push(changes), (flush) => frames.push(flush))
  const runFrame = () => frames.splice(0).forEach((flush) => flush())
  return { take, applied, frames, runFrame }
}

describe('mergePerFrame', () => {
  it('applies nothing before the frame, then one merged change per record in first-change order', () => {
    const { take, applied, frames, runFrame } = setUp()
    take({ id: 2, status: 'CLIP', message: '开始剪辑' })
    take({ id: 1, status: 'EDITING' })
    take({ id: 2, status: 'EDITING', message: undefined, path: '' })
    take({ id: 2, message: '剪辑分镜中' })
    expect(applied).toEqual([])
    expect(frames).toHaveLength(1)
    runFrame()
    expect(applied).toEqual([
      [
        { id: 2, status: 'EDITING', message: '剪辑分镜中', path: '' },
        { id: 1, status: 'EDITING' },
      ],
    ])
  })

  it('starts afresh after each frame and schedules only when something waits', () => {
    const { take, applied, frames, runFrame } = setUp()
    take({ id: 1, status: 'COMPOUND' })
    runFrame()
    runFrame()
    expect(frames).toHaveLength(0)
    take({ id: 1, message: '合成视频中' })
    runFrame()
    expect(applied).toEqual([[{ id: 1, status: 'COMPOUND' }], [{ id: 1, message: '合成视频中' }]])
  })
})
