// A message already on screen is not shown a second time: calls refused
// together (before the sign-in, every list on the page asks) give one
// message, not a stack of copies.

import type { MessageApi, MessageOptions, MessageReactive } from 'naive-ui'

type Kind = 'info' | 'success' | 'warning' | 'error'

/** One wrapper per message provider, so that every screen shares what is showing. */
const wrappers = new WeakMap<MessageApi, MessageApi>()

/** The same API, except that info/success/warning/error skip a text that is still showing, whatever its kind. */
export function withoutRepeats(api: MessageApi): MessageApi {
  const known = wrappers.get(api)
  if (known) return known
  const showing = new Map<string, MessageReactive>()
  const once =
    (kind: Kind): MessageApi[Kind] =>
    (content, options: MessageOptions = {}) => {
      if (typeof content !== 'string') return api[kind](content, options)
      const current = showing.get(content)
      if (current) return current
      const message = api[kind](content, {
        ...options,
        onAfterLeave: () => {
          showing.delete(content)
          options.onAfterLeave?.()
        },
      })
      showing.set(content, message)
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
