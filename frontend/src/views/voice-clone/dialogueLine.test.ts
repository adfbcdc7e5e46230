import { describe, expect, it } from 'vitest'
import { dialogueLines, readLineTime, splitRange, timeLine } from './dialogueLine'

describe('dialogue line times', () => {
  it.each([
    ['01:02:03,500', 3723.5],
    ['1:05.5', 65.5],
    ['1:05,5', 65.5],
    ['12', 12],
    ['12.25', 12.25],
    ['', null],
    ['1:2:3:4', null],
    ['1.5:20', null],
    ['abc', null],
  ])('reads %j as %s', (text, seconds) => {
    expect(readLineTime(text)).toBe(seconds)
  })

  it.each([
    ['00:01-00:03', ['00:01', '00:03']],
    ['1~2', ['1', '2']],
    ['0:01到0:04', ['0:01', '0:04']],
    ['0:01', null],
  ])('splits %j', (text, parts) => {
    expect(splitRange(text)).toEqual(parts)
  })

  it.each([
    ['a plain range', { start: '00:00:01,000', end: '00:00:03,250', text: 'a' }, [1, 3.25, 2.25, '00:01.000-00:03.250']],
    ['an end before the start', { start: '0:10', end: '0:08', text: 'a' }, [10, 15, 5, '00:10.000-00:15.000']],
    ['an end equal to the start', { start: '0:10', end: '0:10', text: 'a' }, [10, 15, 5, '00:10.000-00:15.000']],
    ['an unreadable end', { start: '3', end: '?', text: 'a' }, [3, 8, 5, '00:03.000-00:08.000']],
    ['a range in the start', { start: '1:00到1:02.5', end: '', text: 'a' }, [60, 62.5, 2.5, '01:00.000-01:02.500']],
    ['hours', { start: '1:00:00', end: '1:00:01', text: 'a' }, [3600, 3601, 1, '01:00:00.000-01:00:01.000']],
  ])('%s', (_name, line, [start, end, duration, rangeText]) => {
    expect(timeLine(line)).toMatchObject({ start, end, duration, rangeText })
  })

  it('skips a line whose start cannot be read', () => {
    expect(timeLine({ start: 'soon', end: '0:03', text: 'a' })).toBeNull()
  })

  it.each([
    [[{ start: '0:01', end: 2, text: 'hi' }, null, 'x'], [{ start: '0:01', end: '2', text: 'hi' }]],
    ['[{"start":"1","end":"2","text":"t"}]', [{ start: '1', end: '2', text: 't' }]],
    ['not json', []],
    [undefined, []],
  ])('reads the material detail scripts %j', (scripts, lines) => {
    expect(dialogueLines(scripts)).toEqual(lines)
  })
})
