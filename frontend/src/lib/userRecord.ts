// The shown user record and the changes the service pushes for it.

import type { JsonValue, UserInfo } from '../bridge/types'

/**
 * The record after a pushed change: the change's fields merged in when its
 * `id` is the shown user's; otherwise (another user, no record, a malformed
 * change) the record stays as it is.
 */
export function mergeUserChange(user: UserInfo | null, change: JsonValue): UserInfo | null {
  if (!user || change === null || typeof change !== 'object' || Array.isArray(change)) return user
  if (change.id !== user.id) return user
  return { ...user, ...(change as Partial<UserInfo>) }
}
