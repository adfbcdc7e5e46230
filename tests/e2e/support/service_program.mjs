// The local service as a program of its own (zentacut-service), for tests
// that put something between the application and the service: the
// application runs its embedded service only when no service address is set.
// The program gets a fresh data folder holding ACCOUNT (see service.mjs).
//
//   const service = await startServiceProgram()
//   ... ZENTACUT_SERVICE_URL: service.url, then signIn(app)
//   await service.stop()

import { spawn } from 'node:child_process'
import { once } from 'node:events'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { addAccount, SERVICE_BIN } from './service.mjs'

const LISTEN_LINE = /^Zentacut service: (http:\/\/\S+)$/
const STARTUP_MS = 20_000

/**
 * Starts zentacut-service on a free loopback port. Resolves with { url,
 * stderr(), stop() }; stop ends the program and removes its data folder.
 */
export async function startServiceProgram() {
  const data = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-service-'))
  let child = null
  let stderr = ''
  const stop = async () => {
    if (child && child.exitCode === null && child.signalCode === null) {
      const exited = once(child, 'exit')
      child.kill('SIGTERM')
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000)
      await exited
      clearTimeout(timer)
    }
    await fs.rm(data, { recursive: true, force: true })
  }

  try {
    await addAccount(data)
    // The films the tests make lie on this machine, as for one user's own service.
    child = spawn(SERVICE_BIN, ['--listen', '127.0.0.1:0', '--data', data, '--read-local-files'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    child.stderr.setEncoding('utf8')
    child.stderr.on('data', (chunk) => (stderr += chunk))
    const lines = readline.createInterface({ input: child.stdout })
    const url = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no address line within ${STARTUP_MS} ms\n${stderr}`)), STARTUP_MS)
      child.once('error', (err) => {
        clearTimeout(timer)
        reject(err)
      })
      child.once('exit', (code, signal) => {
        clearTimeout(timer)
        reject(new Error(`zentacut-service exited (${code ?? signal}) before listening\n${stderr}`))
      })
      lines.on('line', (line) => {
        const match = LISTEN_LINE.exec(line.trim())
        if (!match) return
        clearTimeout(timer)
        resolve(match[1])
      })
    })
    // Keep reading so that the program never blocks on a full pipe.
    lines.on('line', () => {})
    return { url, stderr: () => stderr, stop }
  } catch (err) {
    await stop()
    throw err
  }
}
