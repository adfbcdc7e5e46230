// The real application in browser mode, driven through Debian's Chromium:
// start `zentacut --browser` in a fresh working folder and home, open its page
// at the 1024 × 768 minimum window size, take screenshots.
//
// playwright-core comes from frontend/node_modules (`npm ci` in frontend/).
// ZENTACUT_BIN names the executable, started through ZENTACUT_LAUNCHER when
// that is set (Wine, for the Windows program); screenshots go to
// ZENTACUT_TEST_OUTPUT (default: the system's temp folder).

import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import fs from 'node:fs/promises'
import { createRequire } from 'node:module'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'

const require = createRequire(new URL('../../../frontend/package.json', import.meta.url))
const { chromium } = require('playwright-core')

export const BIN = process.env.ZENTACUT_BIN
const LAUNCHER = process.env.ZENTACUT_LAUNCHER
// Wine starts its own services before the program's first line.
const STARTUP_MS = LAUNCHER ? 90_000 : 20_000
export const OUTPUT = process.env.ZENTACUT_TEST_OUTPUT || os.tmpdir()
export const VIEWPORT = { width: 1024, height: 768 }
export const TEST_MS = 180_000
const PAGE_LINE = /^Zentacut page: (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)$/

/** A TCP port that was free a moment ago on 127.0.0.1. */
export async function freePort() {
  const server = net.createServer()
  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  const { port } = server.address()
  server.close()
  await once(server, 'close')
  return port
}

/** Debian's Chromium, headless. */
export async function launchBrowser() {
  assert.ok(BIN, 'set ZENTACUT_BIN to the zentacut executable')
  await fs.mkdir(OUTPUT, { recursive: true })
  return chromium.launch({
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
}

/**
 * Starts `zentacut --browser` in a fresh working folder with a home of its
 * own (so the sign-in token file is the test's) and a free loopback port,
 * and waits for its page address. `env` adds to the environment (for
 * instance ZENTACUT_SERVICE_URL); `files` maps paths under the working
 * folder to contents written before the start (for instance "ql/config.yaml").
 */
/** The settings a test starts with unless it brings its own: the dark theme at the minimum size. */
export const DARK_CONFIG = [
  'width: 1024',
  'height: 768',
  'theme: dark',
  'modelname: ""',
  'gpuup: false',
  'cv: ""',
  'openproxy: false',
  'concurrency: 1',
].join('\n')

export async function startZentacut({ env = {}, files = {} } = {}) {
  files = { 'ql/config.yaml': DARK_CONFIG, ...files }
  const cwd = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-e2e-'))
  const home = path.join(cwd, 'home')
  await fs.mkdir(home)
  for (const [name, content] of Object.entries(files)) {
    await fs.mkdir(path.dirname(path.join(cwd, name)), { recursive: true })
    await fs.writeFile(path.join(cwd, name), content)
  }
  const args = ['--browser', '--port', '0', '--test-hooks']
  const child = spawn(LAUNCHER || BIN, LAUNCHER ? [BIN, ...args] : args, {
    cwd,
    env: {
      ...process.env,
      HOME: home,
      XDG_CACHE_HOME: '',
      ZENTACUT_LOCAL_PORT: String(await freePort()),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  const logWaiters = new Set()
  child.stderr.setEncoding('utf8')
  child.stderr.on('data', (chunk) => {
    stderr += chunk
    for (const waiter of [...logWaiters]) waiter()
  })
  /** Resolves with the first match of pattern in the standard error stream, now or later. */
  const waitForLog = (pattern) =>
    new Promise((resolve) => {
      const check = () => {
        const match = pattern.exec(stderr)
        if (!match) return
        logWaiters.delete(check)
        resolve(match)
      }
      logWaiters.add(check)
      check()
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
    return { origin, token, cwd, home, url: `${origin}/?token=${token}`, stop, stderr: () => stderr, waitForLog }
  } catch (err) {
    await stop()
    throw err
  }
}

/** One bridge call made from outside the browser, with the given headers. */
export async function postCall(app, name, args, headers) {
  const response = await fetch(`${app.origin}/bridge/call`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify({ name, args }),
  })
  return { status: response.status, text: await response.text() }
}

/** One bridge call with the application's token; resolves with its result, rejects with its error. */
export async function callBackend(app, name, ...args) {
  const reply = await postCall(app, name, args, { 'X-Zentacut-Token': app.token })
  assert.equal(reply.status, 200, reply.text)
  const answer = JSON.parse(reply.text)
  if ('error' in answer) throw new Error(answer.error)
  return answer.result
}

/** Has the backend emit an event to the page, as a backend subsystem would. */
export async function emitEvent(app, name, data) {
  await callBackend(app, 'debug.Events.Emit', name, data)
}

/** The bridge method a page request calls, or null for other requests. */
export function callName(request) {
  if (!request.url().endsWith('/bridge/call')) return null
  return JSON.parse(request.postData() ?? '{}').name ?? null
}

export function waitForCall(page, ...names) {
  return page.waitForRequest((request) => names.includes(callName(request)))
}

/**
 * Saves a screenshot of the page as OUTPUT/zentacut-NAME.png, with every
 * running transition finished (a dialog that is still fading in would show
 * half drawn).
 */
export async function screenshot(page, name) {
  await page.screenshot({ path: path.join(OUTPUT, `zentacut-${name}.png`), animations: 'disabled' })
}

/**
 * Runs action, which shows the message `text` and reloads the page a moment
 * later (a sign-in, a sign-out), and waits for both. A watcher inside the page
 * notes the message as it appears: polling from here can miss a message that
 * shows for under a second on a loaded machine.
 */
export async function expectMessageThenReload(page, text, action) {
  const reloaded = page.waitForEvent('load')
  reloaded.catch(() => {}) // awaited below, after the action's own failures
  const shown = page.evaluate(
    (text) =>
      new Promise((resolve) => {
        const seen = () => [...document.querySelectorAll('.n-message')].some((m) => m.textContent?.trim() === text)
        if (seen()) return resolve(true)
        new MutationObserver((_, observer) => {
          if (!seen()) return
          observer.disconnect()
          resolve(true)
        }).observe(document.body, { childList: true, subtree: true, characterData: true })
      }),
    text,
  )
  shown.catch(() => {})
  // Page evaluations run in order: once this one answers, the watcher is in place.
  await page.evaluate(() => true)
  await action()
  assert.equal(await shown.catch((err) => `the page reloaded before "${text}" showed: ${err.message}`), true)
  await reloaded
}

/**
 * Asserts that a user can reach the element: it lies inside the 1024 × 768
 * window and nothing else (a message, another layer) covers its centre or
 * its corners.
 */
export async function assertInReach(locator, what) {
  const box = await locator.boundingBox()
  assert.ok(box, `${what} is not shown`)
  const inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= VIEWPORT.width && box.y + box.height <= VIEWPORT.height
  assert.ok(inside, `${what} lies outside the window: ${JSON.stringify(box)}`)
  const covered = await locator.evaluate((element) => {
    const r = element.getBoundingClientRect()
    const points = [
      [r.left + r.width / 2, r.top + r.height / 2],
      [r.left + 2, r.top + 2],
      [r.right - 2, r.top + 2],
      [r.left + 2, r.bottom - 2],
      [r.right - 2, r.bottom - 2],
    ]
    const hidden = points.find(([x, y]) => !element.contains(document.elementFromPoint(x, y)))
    return hidden ? document.elementFromPoint(...hidden)?.outerHTML.slice(0, 120) ?? 'nothing' : null
  })
  assert.equal(covered, null, `${what} is covered by ${covered}`)
}

/**
 * Starts the application with a page of its own at 1024 × 768 (a fresh
 * browser context), for one test or for a group of tests that share it.
 * `run(body)` loads the page anew, waits until the frame is up and the page
 * listens to the backend's events, and runs body({ app, page, context }).
 * Uncaught page errors fail that run; a failing run gets a screenshot and the
 * application's standard error. `close()` ends the page and the application.
 */
export async function openApp(browser, options) {
  const app = await startZentacut(options)
  const context = await browser.newContext({ viewport: VIEWPORT })
  // Generous waits: a loaded test machine starts the application slowly.
  context.setDefaultTimeout(90_000)
  const page = await context.newPage()
  const pageErrors = []
  page.on('pageerror', (err) => pageErrors.push(err))

  async function run(body) {
    pageErrors.length = 0
    try {
      const eventStream = page.waitForResponse((response) => response.url().includes('/bridge/events'), { timeout: 120_000 })
      await page.goto(app.url)
      assert.equal((await eventStream).status(), 200)
      await page.locator('.header-bar .title').getByText('Zentacut 2.2.6').waitFor()
      await body({ app, page, context })
      assert.deepEqual(pageErrors, [])
    } catch (err) {
      await page.screenshot({ path: path.join(OUTPUT, `zentacut-failure-${Date.now()}.png`) }).catch(() => {})
      err.message += `\n--- zentacut stderr ---\n${app.stderr()}`
      throw err
    }
  }

  async function close() {
    await context.close()
    await app.stop()
  }

  return { app, page, context, run, close }
}

/** Runs body({ app, page, context }) once with a fresh application (see openApp). */
export async function withApp(browser, options, body) {
  const opened = await openApp(browser, options)
  try {
    await opened.run(body)
  } finally {
    await opened.close()
  }
}

/**
 * Holds the page's bridge calls named `name` on their way to the backend
 * until release(), so that a test sees (and photographs) the page while a
 * call runs. `arrived` resolves when the first one is held; every held call
 * then goes on to the real backend.
 */
export async function holdBridgeCalls(page, name) {
  let release
  const released = new Promise((resolve) => (release = resolve))
  let arrive
  const arrived = new Promise((resolve) => (arrive = resolve))
  const passing = []
  const handler = (route) => {
    if (callName(route.request()) !== name) return route.fallback()
    arrive()
    const passed = released.then(() => route.continue())
    passing.push(passed)
    return passed
  }
  await page.route('**/bridge/call', handler)
  return {
    arrived,
    async release() {
      release()
      // Every held call goes on before the hold is lifted.
      await Promise.all(passing)
      await page.unroute('**/bridge/call', handler)
    },
  }
}
