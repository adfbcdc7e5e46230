import { describe, expect, it } from 'vitest'
import {
  bandFromRect,
  bandPixels,
  bandRect,
  clampSampleTop,
  pickerStartPositionY,
  positionYFromTop,
  rectFromPoints,
  renderedTop,
  sampleStyle,
  scriptResolution,
} from './pickerGeometry'

describe('subtitle position', () => {
  it.each([
    [260, 400, 65],
    [100, 300, 33.33],
    [200, 300, 66.67],
    [-5, 300, 0],
    [350, 300, 100],
    [10, 0, 0],
  ])('top %s of %s px is %s %%', (top, height, percent) => {
    expect(positionYFromTop(top, height)).toBe(percent)
  })

  it.each([
    [0, 65],
    [12.5, 12.5],
    [130, 100],
  ])('a stored %s starts the picker at %s', (stored, start) => {
    expect(pickerStartPositionY(stored)).toBe(start)
  })

  it('keeps the dragged sample on the frame', () => {
    expect(clampSampleTop(-20, 300, 40)).toBe(0)
    expect(clampSampleTop(290, 300, 40)).toBe(260)
    expect(clampSampleTop(100, 30, 40)).toBe(0)
  })

  it('puts the rendered top where the picker put the sample, within a script pixel', () => {
    const script = { width: 1920, height: 1080 }
    const shown = { width: 640, height: 360 }
    for (const y of [0, 10, 33.33, 65, 99.99]) {
      const picked = (y / 100) * shown.height
      expect(Math.abs(renderedTop(y, script, shown) - picked)).toBeLessThanOrEqual(shown.height / script.height + 1e-9)
    }
  })
})

describe('sample subtitle size', () => {
  it.each([
    // 1920 × 1080 at 60 is 72 script units; shown at a third of the height
    { fontsize: 60, stroke: 2, script: { width: 1920, height: 1080 }, shown: { width: 640, height: 360 }, fontPx: 24, outlinePx: 2 / 3, scaleX: 1 },
    // exactly 1600 on the longer side keeps the size
    { fontsize: 50, stroke: 0, script: { width: 900, height: 1600 }, shown: { width: 450, height: 800 }, fontPx: 25, outlinePx: 0, scaleX: 1 },
    // a script shape wider than the picture squeezes the text
    { fontsize: 60, stroke: 2, script: { width: 1024, height: 1024 }, shown: { width: 512, height: 288 }, fontPx: 10.8, outlinePx: 0.5625, scaleX: 1.7777777777777777 },
  ])('$fontsize on $script.width × $script.height', ({ fontsize, stroke, script, shown, fontPx, outlinePx, scaleX }) => {
    const style = sampleStyle(fontsize, stroke, script, shown)
    expect(style.fontPx).toBeCloseTo(fontPx, 9)
    expect(style.outlinePx).toBeCloseTo(outlinePx, 9)
    expect(style.scaleX).toBeCloseTo(scaleX, 9)
  })

  it('takes the task size when set, else the picture', () => {
    expect(scriptResolution(0, 0, { width: 1280, height: 720 })).toEqual({ width: 1280, height: 720 })
    expect(scriptResolution(1024, 1024, { width: 1280, height: 720 })).toEqual({ width: 1024, height: 1024 })
  })
})

describe('blur band', () => {
  const frame = { width: 640, height: 360 }
  it.each([
    { from: { x: 10, y: 300 }, to: { x: 600, y: 340 }, rect: { left: 10, top: 300, width: 590, height: 40 } },
    { from: { x: 600, y: 340 }, to: { x: 10, y: 300 }, rect: { left: 10, top: 300, width: 590, height: 40 } },
    { from: { x: -50, y: 350 }, to: { x: 700, y: 400 }, rect: { left: 0, top: 350, width: 640, height: 10 } },
    { from: { x: 10, y: 300 }, to: { x: 19, y: 340 }, rect: null },
    { from: { x: 10, y: 300 }, to: { x: 600, y: 309 }, rect: null },
  ])('$from → $to', ({ from, to, rect }) => {
    expect(rectFromPoints(from, to, frame)).toEqual(rect)
  })

  it.each([
    [{ left: 0, top: 288, width: 640, height: 36 }, { blurtop: 80, blurheight: 10 }],
    [{ left: 0, top: 301, width: 100, height: 40 }, { blurtop: 84, blurheight: 11 }],
    [{ left: 0, top: 350, width: 100, height: 10 }, { blurtop: 97, blurheight: 3 }],
  ])('%o is %o', (rect, band) => {
    expect(bandFromRect(rect, 360)).toEqual(band)
  })

  it('draws the band the renderer blurs', () => {
    expect(bandPixels(80, 10, 1080)).toEqual({ top: 864, height: 108 })
    expect(bandPixels(33, 7, 1001)).toEqual({ top: 330, height: 70 })
    expect(bandRect(80, 10, { width: 1920, height: 1080 }, frame)).toEqual({ left: 0, top: 288, width: 640, height: 36 })
  })
})
