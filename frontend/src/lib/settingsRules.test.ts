import { describe, expect, test } from 'vitest'
import type { Config } from '../bridge/types'
import { clampConcurrency, configToSave, windowSizeError } from './settingsRules'

const base: Config = {
  width: 1200,
  height: 800,
  theme: 'light',
  modelname: 'm',
  gpuup: true,
  cv: 'h264_nvenc',
  openproxy: false,
  concurrency: 3,
}

describe('settings rules', () => {
  test.each([
    [0, 1],
    [9, 1],
    [-1, 1],
    [2.5, 1],
    [undefined, 1],
    ['3', 1],
    [1, 1],
    [5, 5],
  ])('concurrency %j shows %j', (value, expected) => {
    expect(clampConcurrency(value)).toBe(expected)
  })

  test.each([
    [1000, 800, '窗口大小不能小于1024×768'],
    [1024, 767, '窗口大小不能小于1024×768'],
    [null, 800, '窗口大小不能小于1024×768'],
    [Number.NaN, 800, '窗口大小不能小于1024×768'],
    [1024, 768, ''],
    [1920, 1080, ''],
  ])('window %j × %j', (width, height, expected) => {
    expect(windowSizeError(width, height)).toBe(expected)
  })

  test('the stored record: GPU needs an encoder, concurrency in range, dark theme', () => {
    expect(configToSave(base)).toEqual({ ...base, theme: 'dark' })
    expect(configToSave({ ...base, cv: '' })).toMatchObject({ gpuup: false, cv: '' })
    expect(configToSave({ ...base, gpuup: false })).toMatchObject({ gpuup: false, cv: '' })
    expect(configToSave({ ...base, concurrency: 9 }).concurrency).toBe(1)
  })
})
