import { describe, expect, test } from 'vitest'
import { hasUpdateFiles, isNewerVersion } from './version'

describe('isNewerVersion', () => {
  test.each([
    ['2.2.10', '2.2.6', true],
    ['2.3', '2.3.0', false],
    ['2.3.0', '2.3', false],
    ['2.2.6', '2.2.6', false],
    ['2.2.5', '2.2.6', false],
    ['3', '2.9.9', true],
    ['2.2.6.1', '2.2.6', true],
    ['2.x.9', '2.0.1', true],
    ['2.beta', '2.0', false],
    ['', '2.2.6', false],
  ])('%j against %j', (offered, running, expected) => {
    expect(isNewerVersion(offered, running)).toBe(expected)
  })
})

describe('hasUpdateFiles', () => {
  const info = (update_files: string) => ({ version: '3', date: '', description: '', update_files })
  test.each([
    ['', false],
    ['[]', false],
    [' [] ', false],
    ['["a.exe"]', true],
  ])('%j', (files, expected) => {
    expect(hasUpdateFiles(info(files))).toBe(expected)
  })
  test('no update information', () => expect(hasUpdateFiles(null)).toBe(false))
})
