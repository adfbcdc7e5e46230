import { describe, expect, it } from 'vitest'
import { canParse, narratable, needingParse, parseStatusTag, selectionAfter, toggleSelectAll } from './materialRules'
import type { ListingCause } from './materialRules'
import type { Material } from './records'

const m = (id: number, parsestatus: number): Material => ({ id, path: `/${id}.mp4`, parsestatus })

describe('material rules', () => {
  it.each([
    [0, '未解析', true],
    [1, '解析中', false],
    [2, '已解析', false],
    [3, '解析失败', true],
    [7, '请先解析', true],
  ])('parse status %d reads %s, parse offered: %s', (status, label, offered) => {
    expect(parseStatusTag(status).label).toBe(label)
    expect(canParse(status)).toBe(offered)
  })

  it('a parsed film whose subtitles were read from the picture says so', () => {
    expect(parseStatusTag(2, true).label).toBe('已解析 · 画面字幕')
    expect(parseStatusTag(1, true).label).toBe('解析中')
  })

  it('select all selects the shown materials, then clears them', () => {
    const shown = [m(1, 0), m(2, 2), m(3, 1)]
    const first = toggleSelectAll(shown, new Set([2]))
    expect([...first.selected]).toEqual([1, 2, 3])
    expect(first.message).toBe('已选中 3 个视频')
    const second = toggleSelectAll(shown, first.selected)
    expect(second.selected.size).toBe(0)
    expect(second.message).toBe('已取消全选')
  })

  it('batch actions take the materials their status allows', () => {
    const selected = [m(1, 0), m(2, 2), m(3, 1), m(4, 3)]
    expect(needingParse(selected).map((x) => x.id)).toEqual([1, 4])
    expect(narratable(selected).map((x) => x.id)).toEqual([2])
  })

  it.each<[string, ListingCause, number[], number[], number[]]>([
    ['another page or search clears it', 'view', [1, 2], [1, 2, 3], []],
    ['another page where the ids happen to be shown again still clears it', 'view', [3], [3, 4], []],
    ['the same page listed again keeps what is still shown', 'listed', [1, 2, 9], [1, 2, 3], [1, 2]],
    ['a deleted material leaves the selection', 'listed', [1, 2], [2, 3], [2]],
    ['an empty page keeps nothing', 'listed', [1], [], []],
  ])('the selection after a listing: %s', (_, cause, before, shownIds, after) => {
    const shown = shownIds.map((id) => m(id, 0))
    expect([...selectionAfter(cause, new Set(before), shown)]).toEqual(after)
  })
})
