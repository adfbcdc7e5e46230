// Rules of the settings page.

import type { Config } from '../bridge/types'

export const MIN_WIDTH = 1024
export const MIN_HEIGHT = 768
export const CONCURRENCY_CHOICES = [1, 2, 3, 4, 5] as const

/** A concurrency outside 1–5 (or missing, or not whole) becomes 1. */
export function clampConcurrency(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 5 ? value : 1
}

/** The refusal text for a window size, or "" when it may be stored. */
export function windowSizeError(width: number | null, height: number | null): string {
  if (width === null || height === null || !(width >= MIN_WIDTH) || !(height >= MIN_HEIGHT)) {
    return '窗口大小不能小于1024×768'
  }
  return ''
}

/** The record to store: GPU off without an encoder, concurrency in range, the dark theme. */
export function configToSave(form: Config): Config {
  const gpuup = form.gpuup && form.cv !== ''
  return {
    ...form,
    width: Math.round(form.width),
    height: Math.round(form.height),
    gpuup,
    cv: gpuup ? form.cv : '',
    concurrency: clampConcurrency(form.concurrency),
    theme: 'dark',
  }
}
