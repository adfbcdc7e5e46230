import { describe, expect, it } from 'vitest'
import { formatShotTime, parseShotTime, readShotTime } from './shotTime'

describe('shot time texts', () => {
  it.each([
    [0, '00:00:00.000'],
    [65.5, '00:01:05.500'],
    [3725.0004, '01:02:05.000'],
    [59.9996, '00:01:00.000'],
    [36000 + 1.25, '10:00:01.250'],
    [-3, '00:00:00.000'],
  ])('shows %s s as %s', (seconds, text) => {
    expect(formatShotTime(seconds)).toBe(text)
  })

  it.each([
    ['00:01:05.500', 65.5],
    ['1:05,5', 65.5],
    ['01:05', 65],
    [' 1:02:03.25 ', 3723.25],
    ['0:0:7.', 7],
    ['65.5', null],
    ['', null],
    ['1:2:3:4', null],
    ['a:05', null],
    ['-1:05', null],
    ['1:05,5,5', null],
  ])('reads %j as %s', (text, seconds) => {
    expect(readShotTime(text)).toBe(seconds)
    expect(parseShotTime(text)).toBe(seconds ?? 0)
  })

  it('reads back every shown time unchanged', () => {
    for (const seconds of [0, 0.001, 12.345, 599.999, 7384.5]) {
      expect(readShotTime(formatShotTime(seconds))).toBe(seconds)
    }
  })
})
