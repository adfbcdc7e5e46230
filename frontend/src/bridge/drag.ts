// Window drag regions: an element whose CSS custom property --zentacut-drag
// computes to "drag" moves the window; "no-drag" (buttons inside the header)
// excludes it again. The property inherits, so setting it on the header
// covers everything inside.

export function isDragRegion(element: Element): boolean {
  return getComputedStyle(element).getPropertyValue('--zentacut-drag').trim() === 'drag'
}

export interface DragActions {
  startDrag(): void
  toggleMaximise(): void
}

/** One listener for the whole page: a press starts a drag, a double press toggles maximise. */
export function installDragRegions(target: Document, actions: DragActions): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !isDragRegion(event.target)) return
    // No text selection while dragging the title bar.
    event.preventDefault()
    if (event.detail === 2) {
      actions.toggleMaximise()
    } else if (event.detail === 1) {
      actions.startDrag()
    }
  }
  target.addEventListener('mousedown', onMouseDown)
  return () => target.removeEventListener('mousedown', onMouseDown)
}
