// A message already on screen is not shown a second time from the same
// cause: calls refused together (before the sign-in, every list on the page
// asks at once) give one message, not a stack of copies. A new action of the
// user (a click, a key) is a new cause: two saves show "保存成功" twice.

import type { MessageApi, MessageOptions, MessageReactive } from 'naive-ui'

type Kind = 'info' | 'success' | 'warning' | 'error'

/**
 * Decides which texts repeat one that is showing. `action` counts the user's
 * actions so far; a text repeats only while its copy is showing and no
 * action has happened since that copy appeared.
 */
export class RepeatFilter<T> {
  private readonly showing = new Map<string, { item: T; action: number }>()

  /** The copy that `text` would repeat, or undefined when it is to be shown. */
  repeated(text: string, action: number): T | undefined {
    const current = this.showing.get(text)
    return current && current.action === action ? current.item : undefined
  }

  shown(text: string, action: number, item: T): void {
    this.showing.set(text, { item, action })
  }

  /** The copy has left the screen; a newer copy of the same text stays known. */
  gone(text: string, item: T): void {
    if (this.showing.get(text)?.item === item) this.showing.delete(text)
  }
}

let userActions = 0
let listening = false

/** How many times the user has clicked or pressed a key on the page. */
export function userActionCount(): number {
  if (!listening && typeof window !== 'undefined') {
    listening = true
    const count = () => void userActions++
    window.addEventListener('pointerdown', count, { capture: true, passive: true })
    window.addEventListener('keydown', count, { capture: true, passive: true })
  }
  return userActions
}

/** One wrapper per message provider, so that every screen shares what is showing. */
const wrappers = new WeakMap<MessageApi, MessageApi>()

/** The same API, except that info/success/warning/error skip a repeat of a text still showing, whatever its kind. */
export function withoutRepeats(api: MessageApi, actions: () => number = userActionCount): MessageApi {
  const known = wrappers.get(api)
  if (known) return known
  const filter = new RepeatFilter<MessageReactive>()
  const once =
    (kind: Kind): MessageApi[Kind] =>
    (content, options: MessageOptions = {}) => {
      if (typeof content !== 'string') return api[kind](content, options)
      const action = actions()
      const current = filter.repeated(content, action)
      if (current) return current
      const message: MessageReactive = api[kind](content, {
        ...options,
        onAfterLeave: () => {
          filter.gone(content, message)
          options.onAfterLeave?.()
        },
      })
      filter.shown(content, action, message)
      return message
    }
  const wrapped: MessageApi = {
    ...api,
    info: once('info'),
    success: once('success'),
    warning: once('warning'),
    error: once('error'),
  }
  wrappers.set(api, wrapped)
  return wrapped
}
