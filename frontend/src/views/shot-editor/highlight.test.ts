import { beforeEach, describe, expect, it } from 'vitest'
import {
  addInsertedRange,
  clearInsertedRanges,
  decodeSummary,
  formatHighlightTime,
  highlightCacheKey,
  parseHighlightTime,
  readInsertedRanges,
  storedSummary,
} from './highlight'

describe('highlight times', () => {
  it.each([
    ['1:05.5', 65.5],
    ['01:05,25', 65.25],
    ['12.5', 12.5],
    [42, 42],
    ['1:00:00', 3600],
    ['soon', 0],
    [null, 0],
    [-3, 0],
  ])('reads %j as %s s', (value, seconds) => {
    expect(parseHighlightTime(value)).toBe(seconds)
  })

  it.each([
    [0, '00:00.000'],
    [65.5, '01:05.500'],
    [6000.0004, '100:00.000'],
  ])('shows %s s as %s', (seconds, text) => {
    expect(formatHighlightTime(seconds)).toBe(text)
  })
})

describe('decoding a summary', () => {
  it('collects the four lists, sorts them by start and drops repeated ranges', () => {
    const summary = JSON.stringify({
      twist: [{ start: '2:00', end: '2:10', text: '反转' }, { start: '0:30', end: '0:40', picture: '重复的伤痛' }],
      highlight: [{ start: '1:00.5', end: '1:20', picture: '高光', description: '不用这个' }],
      pain: [{ start: '0:30', end: '0:40', description: '伤痛' }],
      romance: [{ start: 5, end: 9.25, text: '爱情' }, 'not an entry'],
    })
    expect(decodeSummary(summary).map((h) => [h.index, h.range, h.description])).toEqual([
      [0, '00:05.000-00:09.250', '爱情'],
      [1, '00:30.000-00:40.000', '伤痛'],
      [2, '01:00.500-01:20.000', '高光'],
      [3, '02:00.000-02:10.000', '反转'],
    ])
  })

  it('reads a summary fenced as a code block and a summary without lists', () => {
    expect(decodeSummary('```json\n{"pain":[{"start":"0:01","end":"0:02","text":"a"}]}\n```')).toHaveLength(1)
    expect(decodeSummary('{}')).toEqual([])
  })

  it('gives every non-blank line of a plain-text summary as one entry at 00:00.000', () => {
    const entries = decodeSummary('第一段\n\n  第二段  \r\n第三段\n')
    expect(entries.map((h) => [h.index, h.startText, h.endText, h.description])).toEqual([
      [0, '00:00.000', '00:00.000', '第一段'],
      [1, '00:00.000', '00:00.000', '第二段'],
      [2, '00:00.000', '00:00.000', '第三段'],
    ])
    expect(decodeSummary('42')).toHaveLength(1)
  })

  it.each([
    [['{"pain":[]}', 'x'], '{"pain":[]}'],
    [[{ summary: 'text' }], 'text'],
    [[], ''],
    [null, ''],
  ])('takes the stored summary from %j', (list, summary) => {
    expect(storedSummary(list)).toBe(summary)
  })
})

describe('inserted-highlight cache', () => {
  beforeEach(() => localStorage.clear())

  it('keeps the ranges of one material and task until cleared', () => {
    addInsertedRange(localStorage, 5, 7, '00:01.000-00:02.000')
    addInsertedRange(localStorage, 5, 7, '00:01.000-00:02.000')
    addInsertedRange(localStorage, 5, 8, '00:03.000-00:04.000')
    expect(localStorage.getItem('highlight_cache_5_7')).toBe('["00:01.000-00:02.000"]')
    expect(readInsertedRanges(localStorage, 5, 8)).toEqual(['00:03.000-00:04.000'])
    clearInsertedRanges(localStorage, 5, 7)
    expect(readInsertedRanges(localStorage, 5, 7)).toEqual([])
    expect(readInsertedRanges(localStorage, 5, 8)).toHaveLength(1)
  })

  it('treats a damaged entry as empty and repairs it on the next insert', () => {
    localStorage.setItem(highlightCacheKey(1, 2), '{broken')
    expect(readInsertedRanges(localStorage, 1, 2)).toEqual([])
    addInsertedRange(localStorage, 1, 2, 'r')
    expect(readInsertedRanges(localStorage, 1, 2)).toEqual(['r'])
  })
})
