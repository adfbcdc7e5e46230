// How calls and events travel between the page and the backend. Two shells
// carry them: the desktop window (WebKit script message handler) and the
// browser mode (HTTP POST for calls, server-sent events for events).

import type { JsonValue, ShellKind } from './types'

export type EventSink = (name: string, data: JsonValue) => void

export interface Transport {
  readonly shell: ShellKind
  /** Runs one bound method; rejects with the backend's error text. */
  call(name: string, args: readonly unknown[]): Promise<unknown>
}

/** The desktop shell's script message handler. */
export interface MessageHandler {
  postMessage(message: string): Promise<unknown>
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { bridge?: MessageHandler } }
    __zentacut?: { dispatch: EventSink }
  }
}

const TOKEN_KEY = 'zentacut.token'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Turns an answer {"result": v} or {"error": "text"} into v, or throws the text. */
export function settle(name: string, answer: unknown): unknown {
  if (!isRecord(answer)) {
    throw new Error(`调用 ${name} 的应答无效`)
  }
  if ('error' in answer) {
    throw new Error(String(answer.error))
  }
  return answer.result
}

function parseAnswer(name: string, text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    throw new Error(`调用 ${name} 的应答不是 JSON：${text.slice(0, 200)}`)
  }
}

export function gtkTransport(handler: MessageHandler): Transport {
  return {
    shell: 'gtk',
    async call(name, args) {
      const reply = await handler.postMessage(JSON.stringify({ name, args }))
      return settle(name, typeof reply === 'string' ? parseAnswer(name, reply) : reply)
    },
  }
}

/**
 * The token arrives once in the page address (?token=...); it is kept for the
 * tab's life so that a reload of an address without it still works.
 */
export function readToken(search: string, storage: Storage): string {
  const fromAddress = new URLSearchParams(search).get('token')
  if (fromAddress) {
    storage.setItem(TOKEN_KEY, fromAddress)
    return fromAddress
  }
  return storage.getItem(TOKEN_KEY) ?? ''
}

/** Reads one server-sent message {"name": ..., "data": ...}; null when it is not one. */
export function parseEventMessage(text: string): { name: string; data: JsonValue } | null {
  let message: unknown
  try {
    message = JSON.parse(text)
  } catch {
    return null
  }
  if (!isRecord(message) || typeof message.name !== 'string') return null
  return { name: message.name, data: (message.data ?? null) as JsonValue }
}

async function postCall(token: string, name: string, args: readonly unknown[]): Promise<unknown> {
  let response: Response
  try {
    response = await fetch('/bridge/call', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zentacut-Token': token },
      body: JSON.stringify({ name, args }),
    })
  } catch (err) {
    throw new Error(`无法连接后端（${name}）：${err instanceof Error ? err.message : String(err)}`)
  }
  const text = await response.text()
  if (response.status !== 200) {
    const detail = text.trim().slice(0, 200)
    throw new Error(`调用 ${name} 失败：HTTP ${response.status}${detail ? ' ' + detail : ''}`)
  }
  return settle(name, parseAnswer(name, text))
}

/** Browser mode: calls as POST, events from one server-sent event stream opened now. */
export function browserTransport(token: string, onEvent: EventSink): Transport {
  const source = new EventSource('/bridge/events?token=' + encodeURIComponent(token))
  source.onmessage = (message: MessageEvent<string>) => {
    const event = parseEventMessage(message.data)
    if (event) {
      onEvent(event.name, event.data)
    } else {
      console.warn('bridge: unreadable event message', message.data)
    }
  }
  return {
    shell: 'browser',
    call: (name, args) => postCall(token, name, args),
  }
}

/** Picks the shell the page runs in. */
export function connect(onEvent: EventSink): Transport {
  const handler = window.webkit?.messageHandlers?.bridge
  if (handler) return gtkTransport(handler)
  return browserTransport(readToken(window.location.search, window.sessionStorage), onEvent)
}
