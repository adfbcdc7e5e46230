import { describe, expect, test } from 'vitest'
import { judgeAnswer, type FailureTexts } from './answer'

describe('judgeAnswer', () => {
  const texts: FailureTexts = { failed: '发送验证码失败', thrown: '获取验证码失败' }

  test.each([
    ['status 2 is a success', { envelope: { status: 2, msg: 'ok', data: 1 } }, texts, { ok: true }],
    ['status 1 shows the service msg', { envelope: { status: 1, msg: '手机号已注册' } }, texts, { ok: false, message: '手机号已注册' }],
    ['status 1 without msg shows the screen text', { envelope: { status: 1, msg: '' } }, texts, { ok: false, message: '发送验证码失败' }],
    ['status 66 is a failure the caller can tell apart', { envelope: { status: 66, msg: '' } }, texts, { ok: false, message: '发送验证码失败' }],
    ['99 is a failure too', { envelope: { status: 99, msg: '请先登录' } }, texts, { ok: false, message: '请先登录' }],
    ['no screen text falls back to a generic one', { envelope: { status: 1, msg: '' } }, { thrown: 'x' }, { ok: false, message: '操作失败' }],
    ['a thrown error shows the fixed text', { thrown: new Error('connection refused') }, texts, { ok: false, message: '获取验证码失败' }],
    [
      'a thrown error with a cause',
      { thrown: new Error('connection refused') },
      { thrown: (e: string) => `获取数据失败:${e}` },
      { ok: false, message: '获取数据失败:connection refused' },
    ],
    ['a thrown text', { thrown: 'boom' }, { thrown: (e: string) => `E:${e}` }, { ok: false, message: 'E:boom' }],
    ['200 succeeds where it is the success status', { envelope: { status: 200, msg: '' } }, { thrown: 'x', success: 200 }, { ok: true }],
    ['2 fails where 200 is the success status', { envelope: { status: 2, msg: '' } }, { thrown: 'x', failed: '加载失败', success: 200 }, { ok: false, message: '加载失败' }],
  ] as const)('%s', (_what, answer, given, expected) => {
    expect(judgeAnswer(answer, given)).toMatchObject(expected)
  })

  test('a failed answer keeps its envelope, a thrown one has none', () => {
    const failed = judgeAnswer({ envelope: { status: 66, msg: 'again' } }, texts)
    expect(failed.ok === false && failed.envelope?.status).toBe(66)
    const thrown = judgeAnswer({ thrown: new Error('x') }, texts)
    expect(thrown.ok === false && thrown.envelope).toBeUndefined()
  })
})
