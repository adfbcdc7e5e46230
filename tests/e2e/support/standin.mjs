// A scripted stand-in for the service on 127.0.0.1: each path answers what
// the test scripted (an envelope, a function of the request body, or a
// broken connection), every request is recorded, and a WebSocket at /ws lets
// the test push messages to the application.
//
//   const service = await startStandin()
//   service.answer('/user/checkcaptcha', { status: 1, msg: '验证失败，请重试' })
//   ... ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl
//   await service.close()

import { once } from 'node:events'
import http from 'node:http'
import { createRequire } from 'node:module'
import { after, before } from 'node:test'
import { launchBrowser, openApp } from './app.mjs'

const require = createRequire(new URL('../../../frontend/package.json', import.meta.url))
const { WebSocketServer } = require('ws')

/** The user the stand-in reports as signed in. */
export const USER = {
  id: 7,
  acc: '13800138000',
  status: 1,
  name: '测试用户',
  phone: '13800138000',
  card: '',
  live: 0,
  last: 0,
  last_ip: '127.0.0.1',
  groupID: '',
  modelname: '',
  modelid: 0,
  notice: '',
}

/**
 * The sign-in token file in the application's home (`files` of startZentacut):
 * the application starts signed in as USER, without the sign-in dialog.
 */
export const SIGNED_IN = { 'home/.cache/qlmv/QLMVENV.ENV': 'stand-in-token' }

/** Answers that let the frame start quietly: signed in, nothing to update, no unfinished tasks, no materials. */
const QUIET_START = {
  '/aigc/user/check': { status: 2, msg: '' },
  '/aigc/user/info': { status: 2, msg: '', data: USER },
  '/aigc/config/version': { status: 2, msg: '', data: { version: '2.2.6', date: '', description: '', update_files: '' } },
  '/aigc/narrate/clippingcount': { status: 2, msg: '', data: { count: 0 } },
  '/aigc/material/list': { status: 2, msg: '', list: [], total: 0 },
  '/aigc/material/classlist': { status: 2, msg: '', list: [] },
}

/** Breaks the connection instead of answering (a transport failure). */
export const BROKEN = Symbol('broken connection')

/** Starts the stand-in; `answers` replace the quiet start's, path by path. */
export async function startStandin(given = {}) {
  const answers = new Map(Object.entries({ ...QUIET_START, ...given }))
  const requests = []
  const waiters = []

  const server = http.createServer(async (request, response) => {
    const chunks = []
    for await (const chunk of request) chunks.push(chunk)
    const text = Buffer.concat(chunks).toString('utf8')
    const path = new URL(request.url, 'http://stand-in').pathname
    const record = { path, body: text ? JSON.parse(text) : undefined, headers: request.headers }
    requests.push(record)
    for (const waiter of waiters.filter((w) => w.path === path)) {
      waiters.splice(waiters.indexOf(waiter), 1)
      waiter.resolve(record)
    }

    let answer = answers.has(path) ? answers.get(path) : { status: 1, msg: `stand-in has no answer for ${path}` }
    if (typeof answer === 'function') answer = await answer(record.body, record)
    if (answer === BROKEN) {
      request.socket.destroy()
      return
    }
    const body = JSON.stringify(answer)
    response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(body) })
    response.end(body)
  })

  const sockets = new Set()
  const pushUrls = []
  const connectWaiters = []
  const wss = new WebSocketServer({ noServer: true })
  server.on('upgrade', (request, socket, head) => {
    if (new URL(request.url, 'http://stand-in').pathname !== '/ws') {
      socket.destroy()
      return
    }
    wss.handleUpgrade(request, socket, head, (ws) => {
      pushUrls.push(request.url)
      sockets.add(ws)
      for (const resolve of connectWaiters.splice(0)) resolve(request.url)
      ws.on('close', () => sockets.delete(ws))
      ws.on('error', () => sockets.delete(ws))
    })
  })

  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  const { port } = server.address()

  return {
    url: `http://127.0.0.1:${port}`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    /** Every request so far: { path, body, headers }. */
    requests,
    /** The request addresses of the push-channel connections so far. */
    pushUrls,
    /** Sets what `path` answers from now on: an envelope, BROKEN, or a function of (body, record) giving either. */
    answer(path, answer) {
      answers.set(path, answer)
    },
    /** Resolves with the next request to `path`. */
    nextRequest(path) {
      return new Promise((resolve) => waiters.push({ path, resolve }))
    },
    /** Forgets the requests so far (a test that shares the stand-in starts with none). */
    forgetRequests() {
      requests.length = 0
    },
    /** The requests made to `path` so far. */
    requestsTo(path) {
      return requests.filter((record) => record.path === path)
    },
    /** Resolves with the address of the next push-channel connection, or the current one's. */
    connected() {
      if (sockets.size > 0) return Promise.resolve(pushUrls.at(-1))
      return new Promise((resolve) => connectWaiters.push(resolve))
    },
    /** Pushes one message to every connected application. */
    push(message) {
      for (const ws of sockets) ws.send(JSON.stringify(message))
    },
    async close() {
      for (const ws of sockets) ws.terminate()
      wss.close()
      server.closeAllConnections()
      server.close()
      await once(server, 'close')
    },
  }
}

/**
 * One browser, one stand-in and one application signed in as USER, shared by
 * every test of the describe block this is called in (it adds the block's
 * before and after hooks). `run(prepare, body)` forgets the stand-in's
 * requests, lets prepare(service) script it, loads the page afresh, waits
 * for the material centre and runs body({ app, p, service, prepared }) with
 * the page as p and what prepare returned as prepared.
 */
export function shareStandinApp() {
  let browser
  let service
  let shared
  before(async () => {
    browser = await launchBrowser()
    service = await startStandin()
    const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
    shared = await openApp(browser, { env, files: SIGNED_IN })
  })
  after(async () => {
    await shared?.close()
    await service?.close()
    await browser?.close()
  })
  return {
    run(prepare, body) {
      service.forgetRequests()
      const prepared = prepare(service)
      return shared.run(async ({ app, page }) => {
        await page.getByText('素材中心').waitFor()
        await body({ app, p: page, service, prepared })
      })
    },
  }
}
