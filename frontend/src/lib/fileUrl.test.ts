import { afterEach, describe, expect, test } from 'vitest'
import { configureFileServer, localFileUrl } from './fileUrl'

describe('localFileUrl', () => {
  afterEach(() => configureFileServer(31321))

  test.each([
    ['a plain path', '/home/me/a.mp4', undefined, 'http://127.0.0.1:31321/file?file=%2Fhome%2Fme%2Fa.mp4'],
    [
      'spaces, Chinese, # and & are encoded',
      '/视频/a b#1&x=2.mp4',
      undefined,
      'http://127.0.0.1:31321/file?file=%2F%E8%A7%86%E9%A2%91%2Fa%20b%231%26x%3D2.mp4',
    ],
    ['a Windows path', 'C:\\v\\a.mp4', undefined, 'http://127.0.0.1:31321/file?file=C%3A%5Cv%5Ca.mp4'],
    ['the cache breaker follows the path', '/a.mp4', 1700000000000, 'http://127.0.0.1:31321/file?file=%2Fa.mp4&t=1700000000000'],
    ['an address stays as it is', 'https://cdn.example/a.mp4', undefined, 'https://cdn.example/a.mp4'],
    ['an address gets t as its first parameter', 'http://h/a.mp4', 5, 'http://h/a.mp4?t=5'],
    ['an address with a query gets t appended', 'http://h/a?x=1', 5, 'http://h/a?x=1&t=5'],
    ['a zero cache breaker is still added', '/a', 0, 'http://127.0.0.1:31321/file?file=%2Fa&t=0'],
  ])('%s', (_what, path, t, expected) => {
    expect(localFileUrl(path, t)).toBe(expected)
  })

  test('the configured port and key are carried, never on foreign addresses', () => {
    configureFileServer(40000, 'k/ey')
    expect(localFileUrl('/a.mp4', 7)).toBe('http://127.0.0.1:40000/file?file=%2Fa.mp4&key=k%2Fey&t=7')
    expect(localFileUrl('https://cdn.example/a.mp4')).toBe('https://cdn.example/a.mp4')
  })
})
