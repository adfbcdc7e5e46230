// Requests to the service made by the page itself, through the bridge's
// HttpApi.POST. Failures are judged by lib/answer.ts.

import { HttpApi, type Envelope, type JsonObject } from '../bridge'
import { judgeAnswer, type FailureTexts, type Outcome } from './answer'

export { errorText } from './notify'
export { judgeAnswer, STATUS_OK, type FailureTexts, type Outcome } from './answer'

/** Posts `body` to the service path and returns its envelope, whatever its status. Rejects when the bridge call fails. */
export function servicePost<T = unknown, L = unknown>(path: string, body: object = {}): Promise<Envelope<T, L>> {
  return HttpApi.POST(path, body as JsonObject) as unknown as Promise<Envelope<T, L>>
}

/** Posts and judges in one step; never rejects. */
export async function requestService<T = unknown, L = unknown>(
  path: string,
  body: object,
  texts: FailureTexts,
): Promise<Outcome<T, L>> {
  try {
    return judgeAnswer({ envelope: await servicePost<T, L>(path, body) }, texts)
  } catch (thrown) {
    return judgeAnswer<T, L>({ thrown }, texts)
  }
}
