// Follows one pointer from press to release and reports how far it moved.

export type DragStep = (dx: number, dy: number) => void

/** A pointerdown handler that calls `step` with the distance from the last move. */
export function pointerDrag(step: DragStep) {
  return (down: PointerEvent) => {
    if (down.button !== 0) return
    const target = down.currentTarget as HTMLElement
    target.setPointerCapture(down.pointerId)
    let x = down.clientX
    let y = down.clientY
    const move = (event: PointerEvent) => {
      step(event.clientX - x, event.clientY - y)
      x = event.clientX
      y = event.clientY
    }
    const end = () => {
      target.removeEventListener('pointermove', move)
      target.removeEventListener('pointerup', end)
      target.removeEventListener('pointercancel', end)
    }
    target.addEventListener('pointermove', move)
    target.addEventListener('pointerup', end)
    target.addEventListener('pointercancel', end)
    down.preventDefault()
  }
}
