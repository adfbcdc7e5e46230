import { describe, expect, it } from 'vitest'
import { fileName } from './fileName'

describe('fileName', () => {
  it.each([
    ['/tmp/audio/take.one.wav', 'take.one.wav'],
    ['C:\\voices\\a.mp3', 'a.mp3'],
    ['D:\\films/mixed\\第1集.mp4', '第1集.mp4'],
    ['plain.mp4', 'plain.mp4'],
    ['', ''],
  ])('names %j as %j', (path, name) => {
    expect(fileName(path)).toBe(name)
  })
})
