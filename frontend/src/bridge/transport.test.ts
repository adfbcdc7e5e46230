import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { browserTransport, gtkTransport, readToken } from './transport'
import type { JsonValue } from './types'

class FakeEventSource {
  static opened: FakeEventSource[] = []
  onmessage: ((message: { data: string }) => void) | null = null
  constructor(readonly url: string) {
    FakeEventSource.opened.push(this)
  }
  deliver(data: string) {
    this.onmessage?.({ data })
  }
}

function answer(status: number, body: string): Response {
  return new Response(body, { status })
}

describe('browser transport', () => {
  const fetchMock = vi.fn<typeof fetch>()

  beforeEach(() => {
    FakeEventSource.opened = []
    vi.stubGlobal('EventSource', FakeEventSource)
    vi.stubGlobal('fetch', fetchMock)
    fetchMock.mockReset()
  })
  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it('posts the call with the token and resolves with the result', async () => {
    fetchMock.mockResolvedValue(answer(200, '{"result":{"theme":"dark","width":1100}}'))
    const transport = browserTransport('tok-1', () => {})

    await expect(transport.call('config.AppConfig.GetConfig', [])).resolves.toEqual({ theme: 'dark', width: 1100 })

    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('/bridge/call')
    expect(init?.method).toBe('POST')
    expect(init?.headers).toMatchObject({ 'Content-Type': 'application/json', 'X-Zentacut-Token': 'tok-1' })
    expect(JSON.parse(String(init?.body))).toEqual({ name: 'config.AppConfig.GetConfig', args: [] })
  })

  it.each([
    { what: 'a null result', status: 200, body: '{"result":null}', resolves: null },
    { what: 'an empty text result', status: 200, body: '{"result":""}', resolves: '' },
    { what: 'an error answer', status: 200, body: '{"error":"文件路径不存在: /x"}', rejects: /^文件路径不存在: \/x$/ },
    { what: 'a refused call', status: 403, body: 'forbidden', rejects: /HTTP 403 forbidden/ },
    { what: 'a server failure without body', status: 500, body: '', rejects: /core\.Core\.OpenFile.*HTTP 500$/ },
    { what: 'an answer that is not JSON', status: 200, body: '<html>', rejects: /不是 JSON/ },
    { what: 'an answer that is not an object', status: 200, body: '[1]', rejects: /应答无效/ },
  ])('settles $what', async ({ status, body, resolves, rejects }) => {
    fetchMock.mockResolvedValue(answer(status, body))
    const result = browserTransport('t', () => {}).call('core.Core.OpenFile', ['/x'])
    if (rejects) {
      await expect(result).rejects.toThrow(rejects)
    } else {
      await expect(result).resolves.toEqual(resolves)
    }
  })

  it('rejects with a readable text when the backend cannot be reached', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))
    await expect(browserTransport('t', () => {}).call('core.Core.CheckLogin', [])).rejects.toThrow(
      '无法连接后端（core.Core.CheckLogin）：Failed to fetch',
    )
  })

  it('opens the event stream with the token and hands each message on', () => {
    const received: [string, JsonValue][] = []
    browserTransport('a b&c', (name, data) => received.push([name, data]))

    expect(FakeEventSource.opened).toHaveLength(1)
    const source = FakeEventSource.opened[0]
    expect(source.url).toBe('/bridge/events?token=a%20b%26c')

    source.deliver('{"name":"msgEvent","data":"剪辑视频成功"}')
    source.deliver('{"name":"loginEmit","data":null}')
    source.deliver('{"name":"loginEmit"}')
    source.deliver('not json')
    source.deliver('{"data":1}')
    source.deliver('{"name":"changeUserInfo","data":{"id":7,"notice":"hi"}}')

    expect(received).toEqual([
      ['msgEvent', '剪辑视频成功'],
      ['loginEmit', null],
      ['loginEmit', null],
      ['changeUserInfo', { id: 7, notice: 'hi' }],
    ])
  })
})

describe('desktop transport', () => {
  it('sends the call as JSON text and reads the JSON text reply', async () => {
    const postMessage = vi.fn(async (message: string) => {
      const { name, args } = JSON.parse(message) as { name: string; args: unknown[] }
      if (name === 'core.Core.MergeVideos') return JSON.stringify({ result: `/out/${(args[0] as string[]).length}.mp4` })
      return JSON.stringify({ error: '合并失败' })
    })
    const transport = gtkTransport({ postMessage })

    expect(transport.shell).toBe('gtk')
    await expect(transport.call('core.Core.MergeVideos', [['a', 'b']])).resolves.toBe('/out/2.mp4')
    await expect(transport.call('core.Core.MergeAudio', [[]])).rejects.toThrow('合并失败')
    expect(JSON.parse(postMessage.mock.calls[0][0])).toEqual({ name: 'core.Core.MergeVideos', args: [['a', 'b']] })
  })
})

describe('token', () => {
  it('is kept for the tab so that an address without it still works', () => {
    sessionStorage.clear()
    expect(readToken('?token=first', sessionStorage)).toBe('first')
    expect(readToken('', sessionStorage)).toBe('first')
    expect(readToken('?other=1', sessionStorage)).toBe('first')
    expect(readToken('?token=second', sessionStorage)).toBe('second')
    expect(readToken('', sessionStorage)).toBe('second')
  })

  it('is empty when neither the address nor the tab has one', () => {
    sessionStorage.clear()
    expect(readToken('', sessionStorage)).toBe('')
  })
})
