// Models and channels: which channels a task uses, the price texts and the
// cache of the last confirmed choice per model.

import type { JsonValue } from '../../bridge'

export type Model = { id: number; name: string }

export type Channel = {
  id: number
  name: string
  /** 1: disabled */
  status: number
  /** prices, in tenths of the shown unit */
  input: number
  output: number
}

/** Local-storage key of the cache: model id → last confirmed channel ids. */
export const channelCacheKey = 'model_channel_selection'

export type ChannelCache = Record<string, number[]>

export function isDisabled(channel: Channel): boolean {
  return channel.status === 1
}

/**
 * The channels in use, from the first source that names usable ones: the
 * channels handed in by a preset or a loaded task, then the cached choice,
 * then every channel that is not disabled. Ids that are unknown or disabled
 * are dropped from each source.
 */
export function channelsInUse(handed: number[] | null, cached: number[] | undefined, channels: Channel[]): number[] {
  const usable = new Set(channels.filter((c) => !isDisabled(c)).map((c) => c.id))
  for (const source of [handed, cached]) {
    const kept = (source ?? []).filter((id) => usable.has(id))
    if (kept.length > 0) return kept
  }
  return [...usable]
}

/** A price shown per thousand: the value divided by 10, at most one decimal. */
export function priceText(label: '输入' | '输出', price: number): string {
  return `${label} ${Math.round(price) / 10}/K`
}

export function selectionCountText(chosen: number, total: number): string {
  return `已选 ${chosen}/${total}`
}

/** What confirming the pop-over does: a warning, or the choice to use and cache. */
export function confirmChannels(channels: Channel[], chosen: number[]): { ok: false; text: string } | { ok: true; ids: number[] } {
  if (channels.length > 0 && chosen.length === 0) return { ok: false, text: '请至少选择一个通道' }
  const known = new Set(channels.map((c) => c.id))
  return { ok: true, ids: chosen.filter((id) => known.has(id)) }
}

export function parseChannelCache(text: string | null): ChannelCache {
  if (!text) return {}
  try {
    const parsed: unknown = JSON.parse(text)
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {}
    const cache: ChannelCache = {}
    for (const [model, ids] of Object.entries(parsed)) {
      if (Array.isArray(ids)) cache[model] = ids.filter((id): id is number => typeof id === 'number')
    }
    return cache
  } catch {
    return {}
  }
}

export function withCachedChoice(cache: ChannelCache, modelId: number, ids: number[]): ChannelCache {
  return { ...cache, [String(modelId)]: [...ids] }
}

function numberOf(value: JsonValue | undefined, fallback = 0): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback
}

export function readModel(item: JsonValue): Model | null {
  if (typeof item !== 'object' || item === null || Array.isArray(item) || typeof item.id !== 'number') return null
  return { id: item.id, name: typeof item.name === 'string' ? item.name : String(item.id) }
}

export function readChannel(item: JsonValue): Channel | null {
  if (typeof item !== 'object' || item === null || Array.isArray(item) || typeof item.id !== 'number') return null
  return {
    id: item.id,
    name: typeof item.name === 'string' ? item.name : String(item.id),
    status: numberOf(item.status),
    input: numberOf(item.input),
    output: numberOf(item.output),
  }
}
