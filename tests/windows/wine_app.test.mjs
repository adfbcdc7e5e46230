// The Windows program under Wine, driven from outside as the Linux page
// tests drive the Linux one: browser mode serves the embedded page and
// answers bridge calls, and the local service inside the program signs a new
// account up (captcha solved from its picture, code from the log) and in.
//
// ZENTACUT_BIN is zentacut.exe; ZENTACUT_LAUNCHER is wine64, with WINEPREFIX
// set by CTest.

import { test } from 'node:test'
import assert from 'node:assert/strict'
import crypto from 'node:crypto'
import { callBackend, startZentacut } from '../e2e/support/app.mjs'
import { solveCaptchaData } from '../e2e/support/captcha.mjs'

const PHONE = '13800138000'
const PASSWORD = 'zentacut-wine-1'
const md5 = (text) => crypto.createHash('md5').update(text).digest('hex')

test('zentacut.exe serves its page, answers the bridge, and its own service signs an account up and in', { timeout: 240_000 }, async () => {
  const app = await startZentacut()
  try {
    const page = await fetch(app.url)
    assert.equal(page.status, 200)
    assert.match(page.headers.get('content-type'), /text\/html/)
    const html = await page.text()
    const script = /src="\.?(\/assets\/[^"]+\.js)"/.exec(html)
    assert.ok(script, html)
    const code = await fetch(app.origin + script[1])
    assert.equal(code.status, 200)
    assert.ok((await code.text()).length > 10_000, 'the page script is served whole')

    const post = (path, body) => callBackend(app, 'api.HttpApi.POST', path, body)
    const captcha = (await post('/user/getcaptcha', { from: 'soft' })).data
    const x = solveCaptchaData(captcha)
    const checked = await post('/user/checkcaptcha', { captcha_key: captcha.captcha_key, X: x, Y: captcha.tile_y })
    assert.equal(checked.status, 2, JSON.stringify(checked))
    const sent = await post('/user/getsmscode', { phone: PHONE, type: 2, key: captcha.captcha_key, token: checked.data })
    assert.equal(sent.status, 2, JSON.stringify(sent))
    const [, smsCode] = await app.waitForLog(new RegExp(`${PHONE}.*?(\\d{6})`))
    const registered = await post('/user/register', { acc: PHONE, pass: md5(PASSWORD), code: smsCode })
    assert.equal(registered.status, 2, JSON.stringify(registered))

    const login = await callBackend(app, 'core.Core.Login', PHONE, PASSWORD)
    assert.equal(login.status, 2, JSON.stringify(login))
    const user = await callBackend(app, 'api.HttpApi.POST', '/aigc/user/info', {})
    assert.equal(user.status, 2, JSON.stringify(user))
  } catch (err) {
    err.message += `\n--- zentacut.exe's log ---\n${app.stderr()}`
    throw err
  } finally {
    await app.stop()
  }
})
