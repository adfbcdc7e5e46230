// How an answer of the service (or a call that threw) becomes what the user
// reads: a failed answer shows the service's `msg`, or the screen's own text
// when it has none; a call that throws shows the screen's text.

import type { Envelope } from '../bridge/types'
import { errorText } from './notify'

/** Status of a successful answer (the voice-clone paths answer 200 instead). */
export const STATUS_OK = 2

export type FailureTexts = {
  /** Shown for an answer that is not a success and has no `msg`. */
  failed?: string
  /** Shown when the call itself throws; a function gets the error's text. */
  thrown: string | ((error: string) => string)
  /** The success status, when it is not 2. */
  success?: number
}

export type Outcome<T, L> =
  | { ok: true; envelope: Envelope<T, L> }
  /** `envelope` is absent when the call threw. */
  | { ok: false; message: string; envelope?: Envelope<T, L> }

const GENERIC_FAILURE = '操作失败'

/** Judges an answer (or what the call threw) and picks the text to show on failure. */
export function judgeAnswer<T, L>(
  answer: { envelope: Envelope<T, L> } | { thrown: unknown },
  texts: FailureTexts,
): Outcome<T, L> {
  if ('thrown' in answer) {
    const cause = errorText(answer.thrown)
    return { ok: false, message: typeof texts.thrown === 'function' ? texts.thrown(cause) : texts.thrown }
  }
  const { envelope } = answer
  if (envelope.status === (texts.success ?? STATUS_OK)) return { ok: true, envelope }
  return { ok: false, message: envelope.msg || texts.failed || GENERIC_FAILURE, envelope }
}
