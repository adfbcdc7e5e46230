// How list answers are read. The service may put a list's items in `list`,
// in `data`, or in `data.list`, and its total beside them.

import type { Envelope, JsonValue } from '../bridge'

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

/** Each item read with `read`, leaving out the ones it cannot read. */
export function readItems<T>(envelope: Envelope, read: (item: JsonValue) => T | null): T[] {
  return itemsOf(envelope)
    .map(read)
    .filter((item): item is T => item !== null)
}
