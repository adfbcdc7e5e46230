import { describe, expect, it } from 'vitest'
import { alignRight, initialPlayer, moved, resized, shapeSwitchLabel, withShape } from './playerGeometry'

describe('floating player', () => {
  it('opens 9:16, 100 px from the top, its right edge 20 px inside the editor', () => {
    const player = initialPlayer(900)
    expect(player).toEqual({ left: 520, top: 100, width: 360, height: 640 })
    expect(shapeSwitchLabel('portrait')).toBe('切换为 16:9')
  })

  it('switches shape keeping its height from the top and realigning sideways', () => {
    const dragged = moved(initialPlayer(900), -300, 40)
    const wide = withShape(dragged, 'landscape', 1000)
    expect(wide).toEqual({ left: 340, top: 140, width: 640, height: 360 })
    expect(withShape(wide, 'portrait', 1000)).toEqual({ left: 620, top: 140, width: 360, height: 640 })
    expect(shapeSwitchLabel('landscape')).toBe('切换为 9:16')
  })

  it('realigns a resized player by its own width on the next preview', () => {
    const player = resized(initialPlayer(900), 100, 0)
    expect(alignRight(player, 900).left).toBe(900 - 20 - 460)
  })

  it.each([
    [-100, -100, 320, 540],
    [-1000, -1000, 320, 180],
    [50, -460, 410, 180],
  ])('resizing by (%i, %i) gives %i × %i, never below 320 × 180', (dx, dy, width, height) => {
    expect(resized(initialPlayer(900), dx, dy)).toMatchObject({ width, height })
  })
})
