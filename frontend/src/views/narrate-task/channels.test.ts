import { describe, expect, it } from 'vitest'
import {
  channelsInUse,
  confirmChannels,
  parseChannelCache,
  priceText,
  readChannel,
  withCachedChoice,
  type Channel,
} from './channels'

const channel = (id: number, status = 0): Channel => ({ id, name: `c${id}`, status, input: 0, output: 0 })
const list = [channel(1), channel(2, 1), channel(3)]

describe('channels in use', () => {
  it.each([
    { name: 'handed channels win', handed: [3], cached: [1], channels: list, expected: [3] },
    { name: 'cache when nothing is handed', handed: null, cached: [1], channels: list, expected: [1] },
    { name: 'cache when the handed list is empty', handed: [], cached: [1], channels: list, expected: [1] },
    { name: 'all enabled without handed or cached', handed: null, cached: undefined, channels: list, expected: [1, 3] },
    { name: 'disabled and unknown ids are dropped', handed: [2, 9], cached: [2], channels: list, expected: [1, 3] },
    { name: 'all disabled leaves none', handed: [2], cached: [2], channels: [channel(2, 1), channel(4, 1)], expected: [] },
    { name: 'a model without channels has none', handed: [1], cached: [1], channels: [], expected: [] },
  ])('$name', ({ handed, cached, channels, expected }) => {
    expect(channelsInUse(handed, cached, channels)).toEqual(expected)
  })
})

describe('price text', () => {
  it.each([
    ['输入', 15, '输入 1.5/K'],
    ['输出', 20, '输出 2/K'],
    ['输入', 12.34, '输入 1.2/K'],
    ['输出', 0, '输出 0/K'],
    ['输入', 3, '输入 0.3/K'],
  ] as const)('%s %s', (label, price, text) => {
    expect(priceText(label, price)).toBe(text)
  })
})

describe('confirming the pop-over', () => {
  it.each([
    { channels: list, chosen: [], expected: { ok: false, text: '请至少选择一个通道' } },
    { channels: list, chosen: [3, 99], expected: { ok: true, ids: [3] } },
    { channels: [], chosen: [], expected: { ok: true, ids: [] } },
  ])('%o', ({ channels, chosen, expected }) => {
    expect(confirmChannels(channels, chosen)).toEqual(expected)
  })
})

describe('the choice cache', () => {
  it.each([
    [null, {}],
    ['', {}],
    ['nonsense', {}],
    ['[1,2]', {}],
    ['{"1":[2,3],"4":"x","5":[6,"7"]}', { '1': [2, 3], '5': [6] }],
  ])('%s reads %o', (text, cache) => {
    expect(parseChannelCache(text)).toEqual(cache)
  })

  it('replaces one model and keeps the others', () => {
    expect(withCachedChoice({ '1': [2], '3': [4] }, 1, [5])).toEqual({ '1': [5], '3': [4] })
  })

  it('reads channels with missing prices as zero and skips items without id', () => {
    expect(readChannel({ id: 4, name: 'n', status: 1 })).toEqual({ id: 4, name: 'n', status: 1, input: 0, output: 0 })
    expect(readChannel({ name: 'x' })).toBeNull()
  })
})
