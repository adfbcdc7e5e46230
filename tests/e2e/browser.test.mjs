// The application in browser mode, driven through Debian's Chromium: the
// frame, the window buttons, backend events, settings and the bridge's guards.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/browser.test.mjs

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import path from 'node:path'
import {
  TEST_MS,
  callName,
  emitEvent,
  launchBrowser,
  postCall,
  screenshot,
  startZentacut,
  waitForCall,
  withApp,
  callBackend,
} from './support/app.mjs'
import { BROKEN, startStandin } from './support/standin.mjs'

describe('browser mode', () => {
  let browser

  before(async () => {
    browser = await launchBrowser()
  })

  after(async () => {
    await browser?.close()
  })

  /** A fresh application signed in at a stand-in service. */
  async function withFrame(body) {
    const service = await startStandin()
    try {
      await withApp(browser, { env: { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl } }, body)
    } finally {
      await service.close()
    }
  }

  test('the frame shows the title bar and the side menu switches pages', { timeout: TEST_MS }, () =>
    withFrame(async ({ page }) => {
      const header = await page.locator('.header-bar').boundingBox()
      assert.equal(header.height, 42)
      const menu = await page.locator('.n-layout-sider').boundingBox()
      assert.equal(menu.width, 60)
      const pageTitle = await page.locator('.page-title').boundingBox()
      assert.equal(pageTitle.x, menu.width + 16, 'the page keeps a 16 px margin')
      const menuItems = page.locator('.n-menu-item')
      assert.equal(await menuItems.count(), 3)

      await screenshot(page, 'frame')

      const heading = page.locator('.page-title')
      await heading.getByText('影视解说').waitFor()
      for (const [index, title] of [
        [1, '设置中心'],
        [2, '帮助中心'],
        [0, '影视解说'],
      ]) {
        await menuItems.nth(index).click()
        await heading.getByText(title).waitFor()
      }
    }),
  )

  test('the title bar drags and maximises the window, its buttons do not drag', { timeout: TEST_MS }, () =>
    withFrame(async ({ page }) => {
      const calls = []
      page.on('request', (request) => {
        const name = callName(request)
        if (name) calls.push(name)
      })
      const title = page.locator('.header-bar .title')
      const minimise = page.getByRole('button', { name: '最小化' })

      let call = waitForCall(page, 'runtime.Window.StartDrag')
      await title.click()
      await call

      call = waitForCall(page, 'runtime.Window.Maximise', 'runtime.Window.Restore')
      await title.dblclick()
      await call

      calls.length = 0
      call = waitForCall(page, 'runtime.Window.Minimise')
      await minimise.click()
      await call
      assert.deepEqual(calls, ['runtime.Window.Minimise'])
    }),
  )

  test('backend events reach the user', { timeout: TEST_MS }, () =>
    withFrame(async ({ app, page }) => {
      await emitEvent(app, 'msgEvent', '任务已完成：测试')
      await page.locator('.n-message').getByText('任务已完成：测试').waitFor()

      await emitEvent(app, 'alertEvent', '账号将于明天到期')
      const dialog = page.locator('.n-dialog')
      await dialog.getByText('提示').waitFor()
      await dialog.getByText('账号将于明天到期').waitFor()
      await dialog.getByRole('button', { name: '确认' }).click()
      await dialog.waitFor({ state: 'detached' })
    }),
  )

  test('settings saved through the bridge come back and theme the frame after a reload', { timeout: TEST_MS }, () =>
    withFrame(async ({ app, page }) => {
      const saved = {
        width: 1100,
        height: 800,
        theme: 'dark',
        modelname: 'model-a',
        gpuup: true,
        cv: 'h264_nvenc',
        openproxy: true,
        concurrency: 3,
      }
      const call = (name, args) =>
        page.evaluate(
          async ({ token, name, args }) => {
            const response = await fetch('/bridge/call', {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', 'X-Zentacut-Token': token },
              body: JSON.stringify({ name, args }),
            })
            return { status: response.status, body: await response.json() }
          },
          { token: app.token, name, args },
        )

      assert.deepEqual(await call('config.AppConfig.SaveConfig', [saved]), { status: 200, body: { result: '' } })
      assert.deepEqual(await call('config.AppConfig.GetConfig', []), { status: 200, body: { result: saved } })
      const file = await fs.readFile(path.join(app.cwd, 'ql', 'config.yaml'), 'utf8')
      assert.match(file, /^theme: dark$/m)

      // The address without its token: the page keeps the token for the tab.
      await page.goto(`${app.origin}/`)
      await page.locator('.header-bar .title').getByText('Zentacut 2.2.6').waitFor()
      // The dark theme paints the page once the settings have been read.
      await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor !== 'rgb(255, 255, 255)')
      await screenshot(page, 'frame-dark')
    }),
  )

  test('service answers and pushed messages reach the page through the stand-in service', { timeout: TEST_MS }, async () => {
    const service = await startStandin()
    try {
      const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
      await withApp(browser, { env }, async ({ app, page }) => {
        service.answer('/news/list', (body) => ({ status: 2, msg: '', list: [{ id: 1 }], total: body.size }))
        assert.deepEqual(await callBackend(app, 'api.HttpApi.POST', '/news/list', { type: 1, page: 1, size: 4 }), {
          status: 2,
          msg: '',
          list: [{ id: 1 }],
          total: 4,
        })
        assert.deepEqual(service.requestsTo('/news/list').at(-1).body, { type: 1, page: 1, size: 4 })

        service.answer('/news/list', BROKEN)
        const broken = await callBackend(app, 'api.HttpApi.POST', '/news/list', {})
        assert.equal(broken.status, 1)
        assert.notEqual(broken.msg, '')

        // A sign-in stores the token and connects the push channel with it;
        // pushed messages then become events the page shows.
        service.answer('/user/login', {
          status: 2,
          msg: '',
          data: { token: 'token-1', userInfo: { id: 7, acc: '13800000000', notice: '' } },
        })
        const login = await callBackend(app, 'core.Core.Login', '13800000000', 'secret1')
        assert.equal(login.status, 2, JSON.stringify(login))
        assert.equal(service.requestsTo('/user/login')[0].body.pass, 'e52d98c459819a11775936d8dfbb7929', 'MD5 of the password')
        assert.match(await service.connected(), /^\/ws\?app=1&token=token-1$/)
        service.push({ type: 'msgEvent', data: '来自服务的消息' })
        await page.locator('.n-message').getByText('来自服务的消息').waitFor()
      })
    } finally {
      await service.close()
    }
  })

  test('the bridge refuses callers without the token or from a foreign origin', { timeout: TEST_MS }, async () => {
    const app = await startZentacut()
    try {
      const name = 'config.AppConfig.GetAppName'
      const cases = [
        { what: 'no token', headers: {}, status: 403 },
        { what: 'a wrong token', headers: { 'X-Zentacut-Token': 'x' + app.token }, status: 403 },
        {
          what: 'a foreign origin',
          headers: { 'X-Zentacut-Token': app.token, Origin: 'http://evil.example' },
          status: 403,
        },
        { what: 'the token and no origin', headers: { 'X-Zentacut-Token': app.token }, status: 200 },
        { what: 'the token and its own origin', headers: { 'X-Zentacut-Token': app.token, Origin: app.origin }, status: 200 },
      ]
      for (const { what, headers, status } of cases) {
        const reply = await postCall(app, name, [], headers)
        assert.equal(reply.status, status, `${what}: ${reply.text}`)
        if (status === 200) assert.deepEqual(JSON.parse(reply.text), { result: 'Zentacut' }, what)
      }

      const events = await fetch(`${app.origin}/bridge/events`)
      assert.equal(events.status, 403, 'the event stream without the token')
      await events.body?.cancel()

      const unknown = await postCall(app, 'core.Core.NoSuchMethod', [], { 'X-Zentacut-Token': app.token })
      assert.equal(unknown.status, 200)
      const answer = JSON.parse(unknown.text)
      assert.equal(typeof answer.error, 'string')
      assert.notEqual(answer.error, '')
    } finally {
      await app.stop()
    }
  })
})
