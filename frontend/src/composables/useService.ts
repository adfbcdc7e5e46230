// requestService with the failure shown to the user as an error message.
// Needs the message provider above the calling component.

import { useMessage } from './useMessage'
import type { Envelope } from '../bridge'
import { requestService, type FailureTexts, type Outcome } from '../lib/service'

export function useService() {
  const message = useMessage()

  /** The full outcome; a failure has already been shown. */
  async function request<T = unknown, L = unknown>(path: string, body: object, texts: FailureTexts): Promise<Outcome<T, L>> {
    const outcome = await requestService<T, L>(path, body, texts)
    if (!outcome.ok) message.error(outcome.message)
    return outcome
  }

  /** The envelope of a success, or null once the failure has been shown. */
  async function post<T = unknown, L = unknown>(path: string, body: object, texts: FailureTexts): Promise<Envelope<T, L> | null> {
    const outcome = await request<T, L>(path, body, texts)
    return outcome.ok ? outcome.envelope : null
  }

  return { request, post }
}
