// Arithmetic of the key-frame pickers: the subtitle's top edge and the blur
// band, between pixels of the shown frame and per cent of the picture, and the
// sample subtitle drawn as the renderer will draw it.

export type Size = { width: number; height: number }
export type Rect = { left: number; top: number; width: number; height: number }

/** Rectangles narrower or lower than this many shown pixels are discarded. */
export const minimumBandPixels = 10

/** A custom position of 0 starts the picker here. */
export const startPositionY = 65

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value))
}

/** The top edge in per cent of the frame height, two decimals, within 0–100. */
export function positionYFromTop(topPx: number, frameHeight: number): number {
  if (frameHeight <= 0) return 0
  return Math.round(clamp((topPx / frameHeight) * 100, 0, 100) * 100) / 100
}

export function pickerStartPositionY(positionY: number): number {
  return positionY === 0 ? startPositionY : clamp(positionY, 0, 100)
}

/** Where a dragged sample may sit: its whole box stays on the frame. */
export function clampSampleTop(topPx: number, frameHeight: number, sampleHeight: number): number {
  return clamp(topPx, 0, Math.max(0, frameHeight - sampleHeight))
}

/** The rectangle between two pointer positions, cut to the frame; null when too small. */
export function rectFromPoints(
  from: { x: number; y: number },
  to: { x: number; y: number },
  frame: Size,
): Rect | null {
  const left = clamp(Math.min(from.x, to.x), 0, frame.width)
  const right = clamp(Math.max(from.x, to.x), 0, frame.width)
  const top = clamp(Math.min(from.y, to.y), 0, frame.height)
  const bottom = clamp(Math.max(from.y, to.y), 0, frame.height)
  const rect = { left, top, width: right - left, height: bottom - top }
  return rect.width < minimumBandPixels || rect.height < minimumBandPixels ? null : rect
}

/** The band's top and height in whole per cent of the shown frame's height. */
export function bandFromRect(rect: Rect, frameHeight: number): { blurtop: number; blurheight: number } {
  if (frameHeight <= 0) return { blurtop: 0, blurheight: 0 }
  const blurtop = clamp(Math.round((rect.top / frameHeight) * 100), 0, 100)
  const blurheight = clamp(Math.round((rect.height / frameHeight) * 100), 0, 100 - blurtop)
  return { blurtop, blurheight }
}

/**
 * The band the renderer blurs, in pixels of a picture `height` high: per cent
 * of the height, cut toward zero. Its full width is blurred.
 */
export function bandPixels(blurtop: number, blurheight: number, height: number): { top: number; height: number } {
  return { top: Math.trunc((blurtop / 100) * height), height: Math.trunc((blurheight / 100) * height) }
}

/** The band as drawn over a shown frame. */
export function bandRect(blurtop: number, blurheight: number, natural: Size, shown: Size): Rect {
  const pixels = bandPixels(blurtop, blurheight, natural.height)
  const scale = natural.height > 0 ? shown.height / natural.height : 0
  return { left: 0, top: pixels.top * scale, width: shown.width, height: pixels.height * scale }
}

/**
 * The subtitle script's resolution: the task's width and height when set,
 * else the source picture's.
 */
export function scriptResolution(taskWidth: number, taskHeight: number, natural: Size): Size {
  return {
    width: taskWidth > 0 ? taskWidth : natural.width,
    height: taskHeight > 0 ? taskHeight : natural.height,
  }
}

export type SampleStyle = {
  /** font size in shown pixels */
  fontPx: number
  /** outline width in shown pixels, on each side of a glyph */
  outlinePx: number
  /** horizontal stretch when the script's shape differs from the picture's */
  scaleX: number
}

/**
 * The sample subtitle's size on the shown frame, as the renderer sizes it:
 * the font is the larger side of the script resolution × fontsize ÷ 1600 in
 * script units, and script units are scaled to the picture by its height.
 */
export function sampleStyle(fontsize: number, strokeWidth: number, script: Size, shown: Size): SampleStyle {
  if (script.height <= 0 || script.width <= 0 || shown.height <= 0) return { fontPx: 0, outlinePx: 0, scaleX: 1 }
  const longer = Math.max(script.width, script.height)
  const scriptSize = longer === 1600 ? fontsize : longer * (fontsize / 1600)
  const scaleY = shown.height / script.height
  const scaleX = shown.width / script.width
  return { fontPx: scriptSize * scaleY, outlinePx: strokeWidth * scaleY, scaleX: scaleX / scaleY }
}

/** The top edge where the renderer puts a custom-position subtitle, in shown pixels. */
export function renderedTop(positionY: number, script: Size, shown: Size): number {
  if (script.height <= 0) return 0
  const margin = Math.trunc((positionY / 100) * script.height) + 1
  return margin * (shown.height / script.height)
}
