import { describe, expect, it } from 'vitest'
import { batchProblem, pieceProblem, sampleProblem, sampleTotal } from './sampleLimits'

describe('extracting chosen lines', () => {
  it.each([
    [[], 20, '请选择要提取的台词片段'],
    [[10, 10.05], 20, '所选片段总时长(20.1秒)超过最大限制(20秒)'],
    [[6.7, 13.3], 20, null],
    [[5, 5], 20, null],
  ])('lines of %j with the limit %i', (durations, limit, problem) => {
    expect(batchProblem(durations, limit)).toBe(problem)
  })
})

describe('saving the sample', () => {
  const piece = (duration: number, played: number | null = duration) => ({ duration, played })
  it.each([
    ['7.96 s rounds to 8.0 and passes', [piece(3.98), piece(3.98)], null],
    ['7.94 s is refused showing 7.9', [piece(4), piece(3.94)], '音频总时长7.9秒，不能少于8秒'],
    ['20.04 s rounds to 20.0 and passes', [piece(20.04)], null],
    ['20.05 s is refused showing 20.1', [piece(10), piece(10.05)], '音频总时长20.1秒，超过最大限制20秒'],
    ['the played length counts, not the entered one', [piece(10, 6)], '音频总时长6.0秒，不能少于8秒'],
    ['an unreadable file counts with its entered length', [piece(9, null)], null],
  ])('%s', (_name, pieces, problem) => {
    expect(sampleProblem(pieces, 20)).toBe(problem)
  })

  it('rounds the total to a tenth of a second', () => {
    expect(sampleTotal([piece(3.98), piece(3.98)])).toBe(8)
    expect(sampleTotal([piece(0.1), piece(0.2)])).toBe(0.3)
  })
})

describe('a manual piece', () => {
  it.each([
    [0, 5, null],
    [null, 5, '请输入有效的开始时间'],
    [-1, 5, '请输入有效的开始时间'],
    [3, 0, '请输入有效的时长，必须大于0'],
    [3, null, '请输入有效的时长，必须大于0'],
    [Number.NaN, 1, '请输入有效的开始时间'],
  ])('start %s, length %s', (start, duration, problem) => {
    expect(pieceProblem(start, duration)).toBe(problem)
  })
})
