// How an answer of the service, or a request that threw, is judged: whether
// it is a success, and the text shown for a failure, in the words the calling
// screen chose. Apart from the bridge, so that rules can be tested without it.

import type { Envelope, JsonValue } from '../bridge'
import { errorText } from '../lib/notify'

/** How a failure is worded and where it is shown. */
export type Display = {
  /** Where a failure's text goes; without it nothing is shown and the caller reads `message`. */
  report?: (text: string) => void
  /**
   * The text of a refused answer. A string stands in for an empty `msg`; a
   * function words it from the answer, and its null means the caller handles
   * that answer itself, so nothing is shown. Without it: `msg`, else "操作失败".
   */
  refused?: string | ((answer: Envelope) => string | null)
  /** The text when the request itself failed; a function gets the error's text. */
  thrown: string | ((cause: string) => string)
}

export type Reply<T = JsonValue, L = JsonValue> =
  | { ok: true; envelope: Envelope<T, L> }
  /** `message` is what was shown ('' when nothing was); `envelope` is absent when the request failed. */
  | { ok: false; message: string; envelope?: Envelope<T, L> }

const GENERIC_FAILURE = '操作失败'

/** The voice-cloning paths (/aigc/voice/clone…) answer 200 for success; every other path 2. */
const clonePaths = /^\/aigc\/voice\/clone/

export function successStatus(path: string): number {
  return clonePaths.test(path) ? 200 : 2
}

function refusalText(answer: Envelope, refused: Display['refused']): string | null {
  if (typeof refused === 'function') return refused(answer)
  return answer.msg || refused || GENERIC_FAILURE
}

/** Judges an answer (or what the request threw) and shows a failure. */
export function settle<T = JsonValue, L = JsonValue>(
  path: string,
  answer: { envelope: Envelope } | { thrown: unknown },
  display: Display,
): Reply<T, L> {
  if ('envelope' in answer && answer.envelope.status === successStatus(path)) {
    return { ok: true, envelope: answer.envelope as Envelope<T, L> }
  }
  let text: string | null
  if ('envelope' in answer) {
    text = refusalText(answer.envelope, display.refused)
  } else {
    const cause = errorText(answer.thrown)
    text = typeof display.thrown === 'function' ? display.thrown(cause) : display.thrown
  }
  if (text !== null) display.report?.(text)
  const envelope = 'envelope' in answer ? (answer.envelope as Envelope<T, L>) : undefined
  return { ok: false, message: text ?? '', envelope }
}
