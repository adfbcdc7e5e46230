// Where the floating preview player sits and how big it is.

export type Rect = { left: number; top: number; width: number; height: number }
export type Shape = 'portrait' | 'landscape'

export const minWidth = 320
export const minHeight = 180
const gapRight = 20
const startTop = 100

const shapeSizes: Record<Shape, { width: number; height: number }> = {
  portrait: { width: 360, height: 640 },
  landscape: { width: 640, height: 360 },
}

/** The switch's label: the shape it switches to. */
export function shapeSwitchLabel(shape: Shape): string {
  return shape === 'portrait' ? '切换为 16:9' : '切换为 9:16'
}

export function otherShape(shape: Shape): Shape {
  return shape === 'portrait' ? 'landscape' : 'portrait'
}

/** The player at its first opening: 9:16, 100 px from the top. */
export function initialPlayer(editorRight: number): Rect {
  return alignRight({ left: 0, top: startTop, ...shapeSizes.portrait }, editorRight)
}

/** The same player moved sideways so that its right edge lies 20 px inside the editor's. */
export function alignRight(player: Rect, editorRight: number): Rect {
  return { ...player, left: editorRight - gapRight - player.width }
}

/** The player in the given shape, keeping its height from the top, aligned again. */
export function withShape(player: Rect, shape: Shape, editorRight: number): Rect {
  return alignRight({ ...player, ...shapeSizes[shape] }, editorRight)
}

/** The player moved by a drag. */
export function moved(player: Rect, dx: number, dy: number): Rect {
  return { ...player, left: player.left + dx, top: player.top + dy }
}

/** The player resized from its lower right corner, never below 320 × 180. */
export function resized(player: Rect, dx: number, dy: number): Rect {
  return {
    ...player,
    width: Math.max(minWidth, player.width + dx),
    height: Math.max(minHeight, player.height + dy),
  }
}
