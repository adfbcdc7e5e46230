import { describe, expect, it } from 'vitest'
import { listPage } from './taskPaging'

describe('listPage', () => {
  /** A list of `count` items served 8 per page. */
  function served(count: number) {
    const asked: number[] = []
    const fetch = async (page: number) => {
      asked.push(page)
      const all = Array.from({ length: count }, (_, i) => i + 1)
      return { list: all.slice((page - 1) * 8, page * 8), total: count }
    }
    return { asked, fetch }
  }

  it('steps back from an empty page 3 to page 2', async () => {
    const s = served(12)
    const result = await listPage(3, 8, null, s.fetch)
    expect(s.asked).toEqual([3, 2])
    expect(result).toEqual({ page: 2, total: 12, list: [9, 10, 11, 12] })
  })

  it.each([
    ['lowers a page beyond the last of the previous total', 5, 17, [3]],
    ['keeps a page that exists', 2, 17, [2]],
    ['lists page 1 of an empty list once', 1, 0, [1]],
  ])('%s', async (_name, page, previousTotal, asked) => {
    const s = served(previousTotal)
    await listPage(page, 8, previousTotal, s.fetch)
    expect(s.asked).toEqual(asked)
  })

  it('steps back page by page until one has items', async () => {
    const s = served(3)
    const result = await listPage(3, 8, 40, s.fetch)
    expect(s.asked).toEqual([3, 2, 1])
    expect(result?.page).toBe(1)
  })

  it('stops at a failed page without stepping back', async () => {
    const asked: number[] = []
    const result = await listPage(3, 8, null, async (page) => {
      asked.push(page)
      return null
    })
    expect(asked).toEqual([3])
    expect(result).toBeNull()
  })
})
