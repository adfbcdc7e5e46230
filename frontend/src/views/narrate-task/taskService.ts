// The service requests of the task dialog and its choosers, and how their
// answers are read. The service may put list items in `list` or in `data`.

import { HttpApi, type Envelope, type JsonObject, type JsonValue } from '../../bridge'

export const StatusOk = 2

export type Answer<T> = { ok: true; value: T; total: number } | { ok: false; text: string }

/** The items of a list answer: `list`, else `data` when it is a list, else `data.list`. */
export function itemsOf(envelope: Envelope): JsonValue[] {
  if (Array.isArray(envelope.list)) return envelope.list
  if (Array.isArray(envelope.data)) return envelope.data
  const data = envelope.data
  if (typeof data === 'object' && data !== null && Array.isArray(data.list)) return data.list
  return []
}

/** The total of a list answer: `total`, else `data.total`, else the items counted. */
export function totalOf(envelope: Envelope): number {
  if (typeof envelope.total === 'number') return envelope.total
  const data = envelope.data
  if (typeof data === 'object' && data !== null && !Array.isArray(data) && typeof data.total === 'number') return data.total
  return itemsOf(envelope).length
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}

/**
 * Posts and reads the answer. A refusal gives its `msg`; a failed call gives
 * `thrownPrefix` followed by the error.
 */
export async function ask<T>(
  path: string,
  body: JsonObject,
  read: (envelope: Envelope) => T,
  thrownPrefix = '提交错误:',
): Promise<Answer<T>> {
  let envelope: Envelope
  try {
    envelope = await HttpApi.POST(path, body)
  } catch (err) {
    return { ok: false, text: `${thrownPrefix}${errorText(err)}` }
  }
  if (envelope.status !== StatusOk) return { ok: false, text: envelope.msg || `请求失败(${envelope.status})` }
  return { ok: true, value: read(envelope), total: totalOf(envelope) }
}

/** Reads each list item with `read`, leaving out the ones it cannot read. */
export function readItems<T>(read: (item: JsonValue) => T | null) {
  return (envelope: Envelope): T[] =>
    itemsOf(envelope)
      .map(read)
      .filter((item): item is T => item !== null)
}

export { errorText }
export { asObject } from './readJson'
