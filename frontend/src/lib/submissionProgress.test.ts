import { describe, expect, it } from 'vitest'
import { leftText, percentText, queuePlaceText, readSubmissionProgress, stageText } from './submissionProgress'
import type { SubmissionProgress } from './submissionProgress'

const progress = (over: Partial<SubmissionProgress> = {}): SubmissionProgress => ({
  percent: 42.7,
  stage: 'picture',
  index: 2,
  count: 3,
  ...over,
})

describe('reading the progress of a "parseVideo" event', () => {
  it('takes the figures of an in-progress event and nothing else', () => {
    const event = { id: 5, status: 1, msg: '视频分析中', progress: { percent: 42.7, stage: 'picture', index: 2, count: 3, left: 61 } }
    expect(readSubmissionProgress(event)).toEqual({ id: 5, progress: progress({ left: 61 }) })
    const cases: unknown[] = [
      { id: 5, status: 1, msg: '视频分析中' },
      { id: 5, status: 2, msg: '上传成功', progress: progress() },
      { id: 5, status: 1, msg: '', progress: { ...progress(), percent: 'many' } },
      { id: 5, status: 1, msg: '', progress: { ...progress(), stage: 3 } },
      { id: '5', status: 1, msg: '', progress: progress() },
      { id: 5, status: 1, msg: '', progress: [progress()] },
      null,
      'parseVideo',
    ]
    for (const bad of cases) expect(readSubmissionProgress(bad)).toBeNull()
  })

  it('keeps the percentage within 0 to 100 and drops a negative estimate', () => {
    const read = readSubmissionProgress({ id: 1, status: 1, msg: '', progress: { ...progress(), percent: 130, left: -4 } })
    expect(read?.progress.percent).toBe(100)
    expect(read?.progress.left).toBeUndefined()
  })
})

describe('wording the progress for the card', () => {
  it('names each stage, numbering pieces and files only when there are several', () => {
    const cases: [Partial<SubmissionProgress>, string][] = [
      [{ stage: 'sound', index: 1, count: 1 }, '提取音频'],
      [{ stage: 'picture', index: 2, count: 3 }, '压缩画面 2/3'],
      [{ stage: 'picture', index: 1, count: 1 }, '压缩画面'],
      [{ stage: 'upload', index: 4, count: 4 }, '上传文件 4/4'],
      [{ stage: 'submit', index: 1, count: 1 }, '提交解析'],
      [{ stage: 'later', index: 1, count: 1 }, '处理中'],
    ]
    for (const [over, text] of cases) expect(stageText(progress(over))).toBe(text)
  })

  it('shows whole percentages and 100 only at the end', () => {
    expect(percentText(progress({ percent: 42.7 }))).toBe('42%')
    expect(percentText(progress({ percent: 99.95 }))).toBe('99%')
    expect(percentText(progress({ percent: 100 }))).toBe('100%')
  })

  it('gives the time left once it is estimated', () => {
    expect(leftText(progress())).toBe('正在估算剩余时间')
    expect(leftText(progress({ left: 75 }))).toBe('剩余约 1分15秒')
    expect(leftText(progress({ left: 0 }))).toBe('剩余约 1秒')
    expect(queuePlaceText(2)).toBe('排队中 · 第 2 位')
  })
})
