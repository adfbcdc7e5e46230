// The application in browser mode, driven through Debian's Chromium.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/browser.test.mjs
//
// playwright-core comes from frontend/node_modules (`npm ci` in frontend/).
// Screenshots go to ZENTACUT_TEST_OUTPUT (default: the system's temp folder).

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import fs from 'node:fs/promises'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'

const require = createRequire(new URL('../../frontend/package.json', import.meta.url))
const { chromium } = require('playwright-core')

const BIN = process.env.ZENTACUT_BIN
const OUTPUT = process.env.ZENTACUT_TEST_OUTPUT || os.tmpdir()
const PAGE_LINE = /^Zentacut page: (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)$/
const STARTUP_MS = 20_000
const TEST_MS = 60_000

/** Starts `zentacut --browser` in a fresh working folder and waits for its page address. */
async function startZentacut() {
  const cwd = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-e2e-'))
  const child = spawn(BIN, ['--browser', '--port', '0', '--test-hooks'], {
    cwd,
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  child.stderr.setEncoding('utf8')
  child.stderr.on('data', (chunk) => {
    stderr += chunk
  })

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = once(child, 'exit')
      child.kill('SIGTERM')
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000)
      await exited
      clearTimeout(timer)
    }
    await fs.rm(cwd, { recursive: true, force: true })
  }

  const lines = readline.createInterface({ input: child.stdout })
  try {
    const [origin, token] = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no page line within ${STARTUP_MS} ms\n${stderr}`)), STARTUP_MS)
      child.once('error', (err) => {
        clearTimeout(timer)
        reject(err)
      })
      child.once('exit', (code, signal) => {
        clearTimeout(timer)
        reject(new Error(`zentacut exited (${code ?? signal}) before printing its page line\n${stderr}`))
      })
      lines.on('line', (line) => {
        const match = PAGE_LINE.exec(line.trim())
        if (match) {
          clearTimeout(timer)
          resolve([match[1], match[2]])
        }
      })
    })
    // Keep reading so that a chatty process never blocks on a full pipe.
    lines.on('line', () => {})
    return { origin, token, cwd, url: `${origin}/?token=${token}`, stop, stderr: () => stderr }
  } catch (err) {
    await stop()
    throw err
  }
}

/** One bridge call made from outside the browser, with the given headers. */
async function postCall(app, name, args, headers) {
  const response = await fetch(`${app.origin}/bridge/call`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify({ name, args }),
  })
  return { status: response.status, text: await response.text() }
}

async function emitEvent(app, name, data) {
  const reply = await postCall(app, 'debug.Events.Emit', [name, data], { 'X-Zentacut-Token': app.token })
  assert.equal(reply.status, 200, reply.text)
  assert.ok(!('error' in JSON.parse(reply.text)), reply.text)
}

/** The bridge method a page request calls, or null for other requests. */
function callName(request) {
  if (!request.url().endsWith('/bridge/call')) return null
  return JSON.parse(request.postData() ?? '{}').name ?? null
}

function waitForCall(page, ...names) {
  return page.waitForRequest((request) => names.includes(callName(request)))
}

describe('browser mode', () => {
  let browser

  before(async () => {
    assert.ok(BIN, 'set ZENTACUT_BIN to the zentacut executable')
    await fs.mkdir(OUTPUT, { recursive: true })
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    })
  })

  after(async () => {
    await browser?.close()
  })

  /**
   * Runs body with a fresh application and a page showing it, once the frame
   * is up and the page listens to the backend's events. Uncaught page errors
   * fail the test.
   */
  async function withFrame(body) {
    const app = await startZentacut()
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    const page = await context.newPage()
    const pageErrors = []
    page.on('pageerror', (err) => pageErrors.push(err))
    try {
      const eventStream = page.waitForResponse((response) => response.url().includes('/bridge/events'))
      await page.goto(app.url)
      assert.equal((await eventStream).status(), 200)
      await page.locator('.header-bar .title').getByText('Zentacut 2.2.6').waitFor()
      await body({ app, page })
      assert.deepEqual(pageErrors, [])
    } catch (err) {
      err.message += `\n--- zentacut stderr ---\n${app.stderr()}`
      throw err
    } finally {
      await context.close()
      await app.stop()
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

      await page.screenshot({ path: path.join(OUTPUT, 'zentacut-frame.png') })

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
      await page.screenshot({ path: path.join(OUTPUT, 'zentacut-frame-dark.png') })
    }),
  )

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
