import { describe, expect, it } from 'vitest'
import { computed } from 'vue'
import { localFileUrl, setLocalFiles } from './fileUrl'

describe('local file addresses', () => {
  it('carry the path, the run key and the cache breaker, and follow a later key', () => {
    const address = computed(() => localFileUrl('/home/u/我的 视频/a&b.mp4', 17))
    setLocalFiles('http://127.0.0.1:40000/file', 'k1')
    expect(address.value).toBe(
      'http://127.0.0.1:40000/file?file=%2Fhome%2Fu%2F%E6%88%91%E7%9A%84%20%E8%A7%86%E9%A2%91%2Fa%26b.mp4&key=k1&t=17',
    )
    setLocalFiles('http://127.0.0.1:40000/file', 'k2')
    expect(address.value.endsWith('&key=k2&t=17')).toBe(true)
  })

  it('leaves web addresses alone apart from the cache breaker', () => {
    expect(localFileUrl('https://cdn.example/a.mp3')).toBe('https://cdn.example/a.mp3')
    expect(localFileUrl('http://x/a.mp3?v=1', 5)).toBe('http://x/a.mp3?v=1&t=5')
    expect(localFileUrl('http://x/a.mp3', 5)).toBe('http://x/a.mp3?t=5')
  })
})
