import { describe, expect, test } from 'vitest'
import type { UserInfo } from '../bridge/types'
import { mergeUserChange } from './userRecord'

const user = { id: 7, acc: '13800138000', notice: '' } as UserInfo

describe('mergeUserChange', () => {
  test('merges the fields of a change for the shown user', () => {
    expect(mergeUserChange(user, { id: 7, notice: '会员即将到期', live: 3 })).toEqual({ ...user, notice: '会员即将到期', live: 3 })
  })

  test.each([
    ['another user', { id: 8, notice: 'x' }],
    ['a change without id', { notice: 'x' }],
    ['an id given as text', { id: '7', notice: 'x' }],
    ['a text', 'notice'],
    ['a list', [{ id: 7 }]],
    ['null', null],
  ])('leaves the record alone for %s', (_what, change) => {
    expect(mergeUserChange(user, change)).toBe(user)
  })

  test('nobody signed in stays nobody', () => {
    expect(mergeUserChange(null, { id: 7 })).toBeNull()
  })
})
