// Rules of the material centre that are not drawing: status labels, the
// selection and which selected materials a batch action takes.

import { ParseStatus } from './records'
import type { Material } from './records'

export type TagKind = 'default' | 'info' | 'success' | 'warning' | 'error'

/** The parse-status tag of a card; a parsed film whose subtitles were read from the picture says so. */
export function parseStatusTag(parsestatus: number, pictureSubtitles = false): { label: string; kind: TagKind } {
  if (parsestatus === ParseStatus.Parsed && pictureSubtitles) return { label: '已解析 · 画面字幕', kind: 'success' }
  switch (parsestatus) {
    case ParseStatus.NotParsed:
      return { label: '未解析', kind: 'default' }
    case ParseStatus.Parsing:
      return { label: '解析中', kind: 'info' }
    case ParseStatus.Parsed:
      return { label: '已解析', kind: 'success' }
    case ParseStatus.Failed:
      return { label: '解析失败', kind: 'error' }
    default:
      return { label: '请先解析', kind: 'warning' }
  }
}

/** Whether the card offers "解析". */
export function canParse(parsestatus: number): boolean {
  return parsestatus !== ParseStatus.Parsing && parsestatus !== ParseStatus.Parsed
}

/**
 * "全选": selects every shown material, or clears the selection when all of
 * them are selected already. Returns the new selection and the report.
 */
export function toggleSelectAll(
  shown: readonly Material[],
  selected: ReadonlySet<number>,
): { selected: Set<number>; message: string } {
  const all = shown.length > 0 && shown.every((material) => selected.has(material.id))
  if (all) return { selected: new Set(), message: '已取消全选' }
  return { selected: new Set(shown.map((m) => m.id)), message: `已选中 ${shown.length} 个视频` }
}

/**
 * What made the shown materials change: another page or search ("view"), or
 * the same page listed again ("listed", after an add, a delete or a push).
 */
export type ListingCause = 'view' | 'listed'

/**
 * The selection after the shown materials changed. Batch actions act on what
 * the user sees, so a new page or search starts with nothing selected, and a
 * fresh listing keeps only the selected materials that are still shown.
 */
export function selectionAfter(
  cause: ListingCause,
  selected: ReadonlySet<number>,
  shown: readonly Material[],
): Set<number> {
  if (cause === 'view') return new Set()
  const ids = new Set(shown.map((material) => material.id))
  return new Set([...selected].filter((id) => ids.has(id)))
}

/** The selected materials that still need analysis. */
export function needingParse(selected: readonly Material[]): Material[] {
  return selected.filter((m) => canParse(m.parsestatus))
}

/** The selected materials a narration task can start from. */
export function narratable(selected: readonly Material[]): Material[] {
  return selected.filter((m) => m.parsestatus === ParseStatus.Parsed)
}
