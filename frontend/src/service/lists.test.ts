import { describe, expect, it } from 'vitest'
import type { Envelope } from '../bridge'
import { itemsOf, totalOf } from './lists'

describe('list answers', () => {
  const items = [{ id: 1 }, { id: 2 }]

  it.each<[string, Envelope, number, number]>([
    ['items in list, total beside', { status: 2, msg: '', list: items, total: 12 }, 2, 12],
    ['items in data, counted', { status: 2, msg: '', data: items }, 2, 2],
    ['items and total in data', { status: 2, msg: '', data: { list: items, total: 30 } }, 2, 30],
    ['a list that is not one is empty', { status: 2, msg: '', list: { id: 1 } }, 0, 0],
    ['nothing at all', { status: 2, msg: '' }, 0, 0],
  ])('%s', (_what, envelope, count, total) => {
    expect(itemsOf(envelope)).toHaveLength(count)
    expect(totalOf(envelope)).toBe(total)
  })
})
