import { describe, expect, it } from 'vitest'
import { droppedPaths } from './droppedFiles'

describe('droppedPaths', () => {
  it.each([
    ['file:///home/u/%E7%AC%AC1%E9%9B%86.mp4\r\nfile:///home/u/b%20c.mkv\r\n', ['/home/u/第1集.mp4', '/home/u/b c.mkv']],
    ['# comment\nfile://localhost/tmp/a.mp4', ['/tmp/a.mp4']],
    ['https://example.com/a.mp4\nfile://otherhost/a.mp4\nnot a uri', []],
    ['file:///tmp/bad%E0%A4%A.mp4', []],
    ['', []],
  ])('%j → %j', (list, paths) => {
    expect(droppedPaths(list)).toEqual(paths)
  })
})
