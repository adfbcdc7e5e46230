// Small readers of JSON values from outside.

import type { JsonObject, JsonValue } from '../../bridge'

export function asObject(value: JsonValue | undefined): JsonObject | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value : null
}
