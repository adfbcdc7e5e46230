import { describe, expect, it } from 'vitest'
import { droppedPaths, droppedVideos, noDroppedVideoMessage } from './droppedFiles'
import { forbiddenPathMessage } from './addMaterials'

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

describe('droppedVideos', () => {
  it.each([
    ['videos of every offered kind, any case', 'file:///v/a.MP4\nfile:///v/b.mkv\nfile:///v/c.f4v', { paths: ['/v/a.MP4', '/v/b.mkv', '/v/c.f4v'], ignored: 0 }],
    ['other files are left out and counted', 'file:///v/a.mp4\nfile:///v/notes.txt\nfile:///v/song.mp3', { paths: ['/v/a.mp4'], ignored: 2 }],
    ['a folder named like a video is no video', 'file:///v.mp4/readme', { refusal: noDroppedVideoMessage }],
    ['no video at all', 'file:///v/notes.txt', { refusal: noDroppedVideoMessage }],
    ['nothing local', 'https://example.com/a.mp4', { refusal: noDroppedVideoMessage }],
    ['a "#" in a video path refuses the drop', 'file:///v/a.mp4\nfile:///v/%231.mp4', { refusal: forbiddenPathMessage }],
    ['a "#" in a folder of a video refuses it too', 'file:///v%23x/a.mp4', { refusal: forbiddenPathMessage }],
    ['a "#" only in a left-out file does not matter', 'file:///v/a.mp4\nfile:///v/%231.txt', { paths: ['/v/a.mp4'], ignored: 1 }],
  ])('%s', (_, list, expected) => {
    expect(droppedVideos(list)).toEqual(expected)
  })
})
