import { afterEach, describe, expect, it, vi } from 'vitest'
import { installDragRegions, isDragRegion } from './drag'

// jsdom does not inherit custom properties, so every element here declares
// its own value; inheritance from the title bar is checked in the browser test.
function layout() {
  document.body.innerHTML = `
    <header>
      <span id="title" style="--zentacut-drag: drag">Zentacut 2.2.6</span>
      <span id="spaced" style="--zentacut-drag:  drag ">x</span>
      <button id="close" style="--zentacut-drag: no-drag">x</button>
    </header>
    <main id="page">content</main>`
  return (id: string) => document.getElementById(id) as HTMLElement
}

function press(element: Element, init: MouseEventInit) {
  element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, ...init }))
}

describe('drag regions', () => {
  let uninstall = () => {}
  afterEach(() => uninstall())

  it('reads the custom property', () => {
    const byId = layout()
    expect(isDragRegion(byId('title'))).toBe(true)
    expect(isDragRegion(byId('spaced'))).toBe(true)
    expect(isDragRegion(byId('close'))).toBe(false)
    expect(isDragRegion(byId('page'))).toBe(false)
  })

  it('drags on a press and toggles maximise on a double press, only in drag regions', () => {
    const byId = layout()
    const actions = { startDrag: vi.fn(), toggleMaximise: vi.fn() }
    uninstall = installDragRegions(document, actions)

    press(byId('title'), { button: 0, detail: 1 })
    press(byId('title'), { button: 0, detail: 2 })
    press(byId('title'), { button: 2, detail: 1 })
    press(byId('close'), { button: 0, detail: 1 })
    press(byId('page'), { button: 0, detail: 1 })

    expect(actions.startDrag).toHaveBeenCalledTimes(1)
    expect(actions.toggleMaximise).toHaveBeenCalledTimes(1)
  })
})
