// The page's one way to ask the service: posts through the bridge's HttpApi
// and settles the answer (reply.ts): success decided, a failure shown once.
// It never rejects.

import { HttpApi, type Envelope, type JsonObject, type JsonValue } from '../bridge'
import { settle, type Display, type Reply } from './reply'

export type { Display, Reply } from './reply'

/** Posts `body` to the service path; the reply says whether it succeeded, and a failure has been shown. */
export async function request<T = JsonValue, L = JsonValue>(path: string, body: JsonObject, display: Display): Promise<Reply<T, L>> {
  let envelope: Envelope
  try {
    envelope = await HttpApi.POST(path, body)
  } catch (thrown) {
    return settle<T, L>(path, { thrown }, display)
  }
  return settle<T, L>(path, { envelope }, display)
}
