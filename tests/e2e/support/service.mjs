// The application with its embedded local service and a signed-in account,
// ready for page tests that go through the whole product: the service keeps
// its data in "<working folder>/service", an account is created there with
// the service's own administration command, and the application signs in
// through the service's sign-in path before the page is first opened.
//
//   const shared = await openServiceApp(browser)
//   const film = await makeVideo(shared.app, 'film.mp4')
//   const id = await addParsedMaterial(shared, film)      // parsed, via events
//   await shared.run(async ({ app, page }) => { ... })     // as openApp's run
//   await shared.close()
//
// ZENTACUT_SERVICE_BIN names the zentacut-service executable.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import path from 'node:path'
import { promisify } from 'node:util'
import { callBackend, launchBrowser, openApp } from './app.mjs'

const run = promisify(execFile)

export const SERVICE_BIN = process.env.ZENTACUT_SERVICE_BIN

/** The account every service test signs in with. */
export const ACCOUNT = { phone: '13800138000', password: 'zentacut-e2e-1' }

/** Parse statuses of a material, as the service reports them. */
export const Parse = { none: 0, running: 1, done: 2, failed: 3 }

/** How long a 2-second material may take to be compressed, uploaded and analysed on a loaded machine. */
const PARSE_MS = 120_000

/**
 * The application's events as the page receives them, read from an event
 * stream of its own. Events are kept from the moment of the call, so that
 * one caused right after is never missed.
 *   const events = listenToEvents(app)
 *   ... cause it ...
 *   const data = await events.next('changeMaterial', (d) => d.id === id)
 *   events.close()
 */
export function listenToEvents(app) {
  const seen = []
  const waiters = new Set()
  const stop = new AbortController()
  let failure = null

  const offer = (event) => {
    for (const waiter of waiters) {
      if (waiter.name === event.name && waiter.accept(event.data)) {
        waiters.delete(waiter)
        waiter.resolve(event.data)
        return
      }
    }
    seen.push(event)
  }

  const opened = fetch(`${app.origin}/bridge/events?token=${app.token}`, { signal: stop.signal }).then(
    async (response) => {
      assert.equal(response.status, 200, 'the event stream was refused')
      const decoder = new TextDecoder()
      let buffer = ''
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true })
        let end
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const message = buffer.slice(0, end)
          buffer = buffer.slice(end + 2)
          if (message.startsWith('data: ')) offer(JSON.parse(message.slice(6)))
        }
      }
    },
  )
  opened.catch((err) => {
    if (stop.signal.aborted) return
    failure = err
    for (const waiter of waiters) waiter.reject(err)
    waiters.clear()
  })

  return {
    /**
     * Resolves with the data of the first event called `name` that `accept`
     * takes (one seen since the stream opened, or a later one); rejects after
     * `timeoutMs`.
     */
    next(name, accept = () => true, timeoutMs = PARSE_MS) {
      const index = seen.findIndex((event) => event.name === name && accept(event.data))
      if (index >= 0) return Promise.resolve(seen.splice(index, 1)[0].data)
      if (failure) return Promise.reject(failure)
      return new Promise((resolve, reject) => {
        const waiter = { name, accept }
        const timer = setTimeout(() => {
          waiters.delete(waiter)
          reject(new Error(`no "${name}" event within ${timeoutMs} ms`))
        }, timeoutMs)
        waiter.resolve = (data) => {
          clearTimeout(timer)
          resolve(data)
        }
        waiter.reject = (err) => {
          clearTimeout(timer)
          reject(err)
        }
        waiters.add(waiter)
      })
    },
    close() {
      stop.abort()
    },
  }
}

/** Creates ACCOUNT in the service data folder `dataDir`, with the service's administration command. */
export async function addAccount(dataDir) {
  assert.ok(SERVICE_BIN, 'set ZENTACUT_SERVICE_BIN to the zentacut-service executable')
  await run(SERVICE_BIN, ['--data', dataDir, 'user', 'add', ACCOUNT.phone, ACCOUNT.password])
}

/** Signs the application in as ACCOUNT through the service's sign-in path. */
export async function signIn(app) {
  const answer = await callBackend(app, 'core.Core.Login', ACCOUNT.phone, ACCOUNT.password)
  assert.equal(answer.status, 2, `sign-in refused: ${answer.msg}`)
}

/**
 * Starts the application with its local service (see openApp for `run` and
 * `close`), creates ACCOUNT in the service's data folder and signs the
 * application in, so that the page opens signed in. `options` go to openApp;
 * a service address must not be among them.
 */
export async function openServiceApp(browser, options = {}) {
  assert.ok(SERVICE_BIN, 'set ZENTACUT_SERVICE_BIN to the zentacut-service executable')
  assert.ok(!options.env?.ZENTACUT_SERVICE_URL, 'the local service runs only without a service address')
  const opened = await openApp(browser, options)
  try {
    // The administration command works on the folder while the service runs.
    await addAccount(path.join(opened.app.cwd, 'service'))
    await signIn(opened.app)
    return opened
  } catch (err) {
    await opened.close()
    throw err
  }
}

/**
 * Makes a short test video with sound at `name` in the application's home
 * (where the page's file chooser starts) and returns its path. A 2-second
 * film is the shortest the service turns into a script: one shot, narrated.
 * Each second of sound rises and falls three times, as speech does, so the
 * loudness the service measures is neither silence nor flat.
 */
export async function makeVideo(app, name, { seconds = 2, pattern = 'testsrc' } = {}) {
  const file = path.join(app.home, name)
  await run('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', `${pattern}=size=320x180:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `aevalsrc=0.4*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*3*t)):s=22050:d=${seconds}`,
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', file,
  ])
  return file
}

/**
 * Registers the video at `file` as a material and submits it as the page's
 * "解析" does (compressed and uploaded by the application, then analysed by
 * the service); resolves with the material's id once the service reports it
 * parsed. A failed analysis rejects with the service's reason.
 */
export async function addParsedMaterial(opened, file, { remarks = '' } = {}) {
  const { app } = opened
  const added = await callBackend(app, 'api.HttpApi.POST', '/aigc/material/add', {
    path: file, remarks, classid: 0, type: 1, parsetype: 1,
  })
  assert.equal(added.status, 2, `material not added: ${added.msg}`)
  const id = added.data.id
  const events = listenToEvents(app)
  try {
    const parsed = events.next('changeMaterial', (data) => data.id === id && data.parsestatus >= Parse.done)
    await callBackend(app, 'core.Core.ParseVideo', id, file, '')
    const change = await parsed
    assert.equal(change.parsestatus, Parse.done, `material ${id} not parsed: ${change.parsemessage}`)
    return id
  } finally {
    events.close()
  }
}

/**
 * What a test file about one film shares: Debian's Chromium, the application
 * with its local service, and the film at `name` in the application's home,
 * made by `make(path)`, added under `remarks` and parsed. Resolves with
 * { shared, film, close }; `close()` ends the application and the browser.
 */
export async function shareServiceFilm(name, remarks, make) {
  const browser = await launchBrowser()
  let shared
  const close = async () => {
    await shared?.close()
    await browser.close()
  }
  try {
    shared = await openServiceApp(browser)
    const film = path.join(shared.app.home, name)
    await make(film)
    await addParsedMaterial(shared, film, { remarks })
    return { shared, film, close }
  } catch (err) {
    await close()
    throw err
  }
}
