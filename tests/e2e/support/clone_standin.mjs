// A stand-in for the voice-cloning paths in front of a real service: the
// local service has no cloning engine, so "/aigc/voice/clone",
// "/aigc/voice/clonelist" and "/aigc/voice/clonedelete" are answered here,
// from a list of clones kept in memory, while every other request (HTTP, and
// the WebSocket upgrade of the push channel) goes on to the service
// unchanged and its answer comes back unchanged.
//
//   const standin = await startCloneStandin('http://127.0.0.1:8686')
//   ... ZENTACUT_SERVICE_URL: standin.url, ZENTACUT_WS_URL: standin.wsUrl
//   const request = await standin.nextClone()   // { name, local_path, spk_audio_base64 }
//   await standin.close()

import { once } from 'node:events'
import http from 'node:http'
import net from 'node:net'

/** The clone family answers 200 for success, unlike the other paths. */
const CLONE_SUCCESS = 200

/** Reads a request's whole body as JSON (undefined when empty). */
async function jsonBody(request) {
  const chunks = []
  for await (const chunk of request) chunks.push(chunk)
  const text = Buffer.concat(chunks).toString('utf8')
  return text ? JSON.parse(text) : undefined
}

function answerJson(response, envelope) {
  const body = JSON.stringify(envelope)
  response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(body) })
  response.end(body)
}

/**
 * The clone family, answered from `clones` (newest first). A clone request
 * adds one clone named as asked; its `clone_file_name` is what a narration
 * task then refers to.
 */
function cloneFamily(clones) {
  let nextId = 1
  return {
    '/aigc/voice/clone': (body) => {
      const clone = {
        id: nextId,
        name: body.name,
        local_path: body.local_path,
        clone_file_name: `clone_${nextId}.wav`,
        created_at: new Date().toISOString().slice(0, 19).replace('T', ' '),
      }
      nextId++
      clones.unshift(clone)
      return { status: CLONE_SUCCESS, msg: '克隆成功', data: clone }
    },
    '/aigc/voice/clonelist': () => ({ status: CLONE_SUCCESS, msg: '', list: clones, total: clones.length }),
    '/aigc/voice/clonedelete': (body) => {
      const index = clones.findIndex((clone) => clone.id === body.id)
      if (index < 0) return { status: 1, msg: '克隆音色不存在' }
      clones.splice(index, 1)
      return { status: CLONE_SUCCESS, msg: '删除成功' }
    },
  }
}

/** Sends one request on to the service and its answer back, bytes untouched. */
function forward(target, request, response) {
  const upstream = http.request({
    host: target.hostname,
    port: target.port,
    method: request.method,
    path: request.url,
    headers: request.rawHeaders,
  })
  upstream.on('response', (answer) => {
    response.writeHead(answer.statusCode, answer.statusMessage, answer.rawHeaders)
    answer.pipe(response)
  })
  // The service went away: the application sees a broken connection, as it
  // would without the stand-in.
  upstream.on('error', () => request.socket.destroy())
  request.pipe(upstream)
}

/** Joins a WebSocket upgrade to a new connection to the service, both ways. */
function forwardUpgrade(target, request, socket, head) {
  const upstream = net.connect(Number(target.port), target.hostname, () => {
    const lines = [`${request.method} ${request.url} HTTP/${request.httpVersion}`]
    for (let i = 0; i < request.rawHeaders.length; i += 2) lines.push(`${request.rawHeaders[i]}: ${request.rawHeaders[i + 1]}`)
    upstream.write(lines.join('\r\n') + '\r\n\r\n')
    upstream.write(head)
    upstream.pipe(socket)
    socket.pipe(upstream)
  })
  upstream.on('error', () => socket.destroy())
  socket.on('error', () => upstream.destroy())
  upstream.on('close', () => socket.destroy())
  socket.on('close', () => upstream.destroy())
}

/** Starts the stand-in on a free loopback port in front of the service at `serviceUrl`. */
export async function startCloneStandin(serviceUrl) {
  const target = new URL(serviceUrl)
  const clones = []
  const family = cloneFamily(clones)
  /** The bodies of the clone requests so far, and who waits for the next. */
  const cloneRequests = []
  const cloneWaiters = []

  const server = http.createServer(async (request, response) => {
    const path = new URL(request.url, 'http://stand-in').pathname
    const answer = family[path]
    if (!answer || standin.passClones) return forward(target, request, response)
    try {
      const body = (await jsonBody(request)) ?? {}
      if (path === '/aigc/voice/clone') {
        cloneRequests.push(body)
        for (const resolve of cloneWaiters.splice(0)) resolve(body)
      }
      answerJson(response, answer(body))
    } catch (err) {
      answerJson(response, { status: 1, msg: `请求无效: ${err.message}` })
    }
  })
  const upgraded = new Set()
  server.on('upgrade', (request, socket, head) => {
    upgraded.add(socket)
    socket.on('close', () => upgraded.delete(socket))
    forwardUpgrade(target, request, socket, head)
  })

  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  const { port } = server.address()

  const standin = {
    url: `http://127.0.0.1:${port}`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    /** When true, the clone paths go on to the service as well. */
    passClones: false,
    /** The clones the stand-in holds, newest first. */
    clones,
    /** The bodies of the clone requests so far. */
    cloneRequests,
    /** Resolves with the body of the next clone request. */
    nextClone() {
      return new Promise((resolve) => cloneWaiters.push(resolve))
    },
    async close() {
      for (const socket of upgraded) socket.destroy()
      server.closeAllConnections()
      server.close()
      await once(server, 'close')
    },
  }
  return standin
}
