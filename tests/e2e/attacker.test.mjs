// The application in browser mode, probed the way another program or web
// page on the same machine would: every probe is refused, nothing is read or
// relayed, and the application still answers afterwards.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/attacker.test.mjs

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { once } from 'node:events'
import fs from 'node:fs/promises'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'

const BIN = process.env.ZENTACUT_BIN
const PAGE_LINE = /^Zentacut page: (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)$/
const SECRET = 'private key material'

/** A port nobody listens on right now. */
async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1')
  await once(server, 'listening')
  const { port } = server.address()
  server.close()
  await once(server, 'close')
  return port
}

/** One plain request; resolves with status, headers and body, or with the error that ended it. */
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve) => {
    const sent = http.request(url, { method, headers, agent: false }, (response) => {
      const chunks = []
      response.on('data', (chunk) => chunks.push(chunk))
      response.on('end', () =>
        resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString() }),
      )
      response.on('error', (error) => resolve({ error }))
    })
    sent.on('error', (error) => resolve({ error }))
    if (body) sent.write(body)
    sent.end()
  })
}

describe('a stranger on the same machine', () => {
  let app

  before(async () => {
    assert.ok(BIN, 'set ZENTACUT_BIN to the zentacut executable')
    const cwd = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-attacker-'))
    const localPort = await freePort()
    // The service address leads nowhere: nothing may be relayed anyway.
    const child = spawn(
      BIN,
      ['--browser', '--port', '0', '--local-port', String(localPort), '--service-url', `http://127.0.0.1:${await freePort()}`],
      { cwd, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, HOME: cwd } },
    )
    child.stderr.resume()
    const lines = readline.createInterface({ input: child.stdout })
    const [origin, token] = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no page line')), 20_000)
      child.once('exit', (code) => reject(new Error(`zentacut exited (${code})`)))
      lines.on('line', (line) => {
        const match = PAGE_LINE.exec(line.trim())
        if (match) {
          clearTimeout(timer)
          resolve([match[1], match[2]])
        }
      })
    })
    lines.on('line', () => {})
    const files = `http://127.0.0.1:${localPort}`
    // The loopback server starts on a task of its own: wait until it answers.
    for (let i = 0; i < 100 && (await request(`${files}/public/`)).error; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100))
    }
    const call = async (name, args = []) => {
      const reply = await request(`${origin}/bridge/call`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Zentacut-Token': token },
        body: JSON.stringify({ name, args }),
      })
      return JSON.parse(reply.body)
    }
    const { result: localFiles } = await call('runtime.LocalFiles')
    await fs.writeFile(path.join(cwd, 'id_rsa'), SECRET)
    await fs.writeFile(path.join(cwd, 'planted.html'), '<script>fetch("/file")</script>')
    execFileSync('mkfifo', [path.join(cwd, 'pipe.mp4')])
    app = { child, cwd, origin, token, files, localFiles, call }
  })

  after(async () => {
    if (!app) return
    app.child.kill('SIGTERM')
    await once(app.child, 'exit')
    await fs.rm(app.cwd, { recursive: true, force: true })
  })

  const fileUrl = (name, key) =>
    `${app.localFiles.address}?file=${encodeURIComponent(path.join(app.cwd, name))}${key === undefined ? '' : `&key=${key}`}`

  async function stillAnswers() {
    const config = await app.call('config.AppConfig.GetAppName')
    assert.equal(config.result, 'Zentacut')
    const file = await request(fileUrl('id_rsa', app.localFiles.key))
    assert.equal(file.status, 200)
  }

  test('the page learns where local files are and the key they need', () => {
    assert.equal(app.localFiles.address, `${app.files}/file`)
    assert.match(app.localFiles.key, /^[0-9a-f]{48}$/)
    assert.notEqual(app.localFiles.key, app.token)
  })

  test('files without the key, or with a wrong one, are refused and never read', async () => {
    for (const key of [undefined, '', 'wrong', app.localFiles.key.slice(1), app.localFiles.key.toUpperCase()]) {
      for (const name of ['id_rsa', 'pipe.mp4']) {
        const reply = await request(fileUrl(name, key))
        assert.equal(reply.status, 403, `${name} with key ${key}`)
        assert.ok(!reply.body.includes(SECRET))
      }
    }
    await stillAnswers()
  })

  test('a pipe is refused at once and a planted page only ever downloads', async () => {
    const pipe = await request(fileUrl('pipe.mp4', app.localFiles.key))
    assert.equal(pipe.status, 400)
    assert.equal(JSON.parse(pipe.body).error, '请求的路径不是普通文件')

    const planted = await request(fileUrl('planted.html', app.localFiles.key))
    assert.equal(planted.status, 200)
    assert.equal(planted.headers['content-type'], 'application/octet-stream')
    assert.equal(planted.headers['content-disposition'], 'attachment')
    assert.equal(planted.headers['x-content-type-options'], 'nosniff')
    assert.equal(planted.headers['content-security-policy'], 'sandbox')
    await stillAnswers()
  })

  test('a narration outcome without the key is never relayed', async () => {
    const body = JSON.stringify({ id: 1, status: 'SUCCESS', path: '/tmp/x.mp4' })
    for (const suffix of ['', '?key=wrong']) {
      const reply = await request(`${app.files}/callback/narrate${suffix}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
      })
      assert.equal(reply.status, 403)
    }
    await stillAnswers()
  })

  test('a 50 MB body is refused on every route', async () => {
    const big = Buffer.alloc(50 << 20, 'x')
    const targets = [
      [`${app.files}/callback/narrate?key=${app.localFiles.key}`, 'POST', {}],
      [fileUrl('id_rsa', app.localFiles.key), 'GET', {}],
      [`${app.files}/public/x`, 'POST', {}],
      [`${app.origin}/bridge/call`, 'POST', { 'X-Zentacut-Token': app.token }],
      [`${app.origin}/`, 'POST', {}],
    ]
    for (const [url, method, headers] of targets) {
      for (const chunked of [false, true]) {
        const sentHeaders = { ...headers, 'Content-Type': 'application/json' }
        if (chunked) sentHeaders['Transfer-Encoding'] = 'chunked'
        else sentHeaders['Content-Length'] = String(big.length)
        const reply = await request(url, { method, headers: sentHeaders, body: big })
        // Refused with 413, or the connection was closed on the sender.
        assert.ok(reply.error || reply.status === 413, `${method} ${url} chunked=${chunked}: ${reply.status}`)
      }
    }
    await stillAnswers()
  })

  test('500 idle connections hold nothing up', async () => {
    const sockets = []
    for (const port of [new URL(app.files).port, new URL(app.origin).port]) {
      for (let i = 0; i < 250; i++) {
        const socket = net.connect(Number(port), '127.0.0.1')
        socket.on('error', () => {})
        sockets.push(socket)
      }
    }
    try {
      await Promise.all(sockets.map((socket) => once(socket, 'connect').catch(() => {})))
      // Held connections never take the workers for good: both servers still
      // answer while all of them stay open.
      await stillAnswers()
    } finally {
      for (const socket of sockets) socket.destroy()
    }
  })

  test('a page of another origin cannot call the backend', async () => {
    const reply = await request(`${app.origin}/bridge/call`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zentacut-Token': app.token, Origin: 'http://evil.example' },
      body: JSON.stringify({ name: 'config.AppConfig.ClearTemp', args: ['output'] }),
    })
    assert.equal(reply.status, 403)
    const page = await request(`${app.origin}/`)
    assert.match(page.headers['content-security-policy'], /frame-ancestors 'none'/)
    assert.match(page.headers['content-security-policy'], /script-src 'self';/)
  })
})
