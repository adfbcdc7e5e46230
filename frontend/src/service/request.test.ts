import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Display } from './reply'

// The real bridge in browser mode, with the loopback server's answers standing in for fetch.
const fetchMock = vi.fn<typeof fetch>()
let request: typeof import('./request').request

beforeAll(async () => {
  vi.stubGlobal('EventSource', class {
    onmessage = null
  })
  vi.stubGlobal('fetch', fetchMock)
  request = (await import('./request')).request
})
afterAll(() => vi.unstubAllGlobals())
beforeEach(() => {
  fetchMock.mockReset()
})

/** The bridge answering the call with this envelope. */
function serviceAnswers(envelope: object) {
  fetchMock.mockResolvedValue(new Response(JSON.stringify({ result: envelope }), { status: 200 }))
}

function backendUnreachable() {
  fetchMock.mockImplementation(async () => {
    throw new TypeError('Failed to fetch')
  })
}

function shown() {
  const texts: string[] = []
  return { texts, report: (text: string) => void texts.push(text) }
}

describe('request', () => {
  it('posts the path and body through HttpApi.POST and gives a success its envelope, showing nothing', async () => {
    serviceAnswers({ status: 2, msg: '', data: { id: 7 } })
    const { texts, report } = shown()

    const reply = await request('/aigc/material/delete', { id: 7 }, { report, thrown: '删除失败' })

    expect(reply).toEqual({ ok: true, envelope: { status: 2, msg: '', data: { id: 7 } } })
    expect(texts).toEqual([])
    const sent = JSON.parse(String(fetchMock.mock.calls[0]?.[1]?.body))
    expect(sent.name).toMatch(/HttpApi\.POST$/)
    expect(sent.args).toEqual(['/aigc/material/delete', { id: 7 }])
  })

  const refusals: [string, string, object, Omit<Display, 'report' | 'thrown'>, string[]][] = [
    ['a refusal shows its msg', '/aigc/material/delete', { status: 1, msg: '素材不存在' }, {}, ['素材不存在']],
    ['a refusal without msg shows the screen text', '/aigc/material/delete', { status: 1, msg: '' }, { refused: '删除失败' }, ['删除失败']],
    ['without a screen text, a generic one', '/aigc/material/delete', { status: 1, msg: '' }, {}, ['操作失败']],
    ['99 (signed out) is a refusal too', '/aigc/narrate/tasklist', { status: 99, msg: '请先登录' }, {}, ['请先登录']],
    ['the screen words it from the answer', '/aigc/config/fontlist', { status: 5, msg: '' }, { refused: (a) => a.msg || `请求失败(${a.status})` }, ['请求失败(5)']],
    ['null: the screen handles the answer itself', '/user/getsmscode', { status: 66, msg: '' }, { refused: () => null }, []],
    ['2 is a refusal on the cloning paths, which answer 200', '/aigc/voice/clonelist', { status: 2, msg: '' }, { refused: '加载失败' }, ['加载失败']],
  ]

  it.each(refusals)('%s, once', async (_what, path, envelope, texts, expected) => {
    serviceAnswers(envelope)
    const seen = shown()

    const reply = await request(path, {}, { ...texts, report: seen.report, thrown: 'x' })

    expect(reply.ok).toBe(false)
    expect(seen.texts).toEqual(expected)
    // The refused envelope stays readable, e.g. for its status.
    expect(!reply.ok && reply.envelope).toEqual(envelope)
  })

  it('takes 200 as the success of the cloning paths', async () => {
    serviceAnswers({ status: 200, msg: '', list: [] })
    const reply = await request('/aigc/voice/clonelist', { page: 1, size: 20 }, { thrown: 'x' })
    expect(reply.ok).toBe(true)
  })

  it.each([
    ['the backend cannot be reached', backendUnreachable, /^提交错误:无法连接后端.*Failed to fetch$/],
    ['the bridge call fails', () => fetchMock.mockResolvedValue(new Response('{"error":"context deadline exceeded"}')), /^提交错误:context deadline exceeded$/],
  ])('shows a failed request once, with its cause, and resolves: %s', async (_what, fail, expected) => {
    fail()
    const seen = shown()

    const reply = await request('/aigc/material/list', {}, { report: seen.report, thrown: (cause: string) => `提交错误:${cause}` })

    expect(reply.ok).toBe(false)
    expect(!reply.ok && reply.envelope).toBeUndefined()
    expect(seen.texts).toHaveLength(1)
    expect(seen.texts[0]).toMatch(expected)
  })

  it('shows nothing without a report, and still says what it would have shown', async () => {
    backendUnreachable()
    const reply = await request('/aigc/material/delete', { id: 1 }, { thrown: '删除失败' })
    expect(reply).toEqual({ ok: false, message: '删除失败', envelope: undefined })
  })
})
