import { describe, expect, it } from 'vitest'
import { onActivateKey } from './keyActivation'

/** A tile with a button inside, as the cloned-voice tiles have. */
function tile() {
  const element = document.createElement('div')
  element.tabIndex = 0
  const inner = document.createElement('button')
  element.append(inner)
  document.body.append(element)
  let activated = 0
  element.addEventListener('keydown', onActivateKey(() => activated++))
  return { element, inner, activated: () => activated }
}

function press(target: HTMLElement, key: string): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
  target.dispatchEvent(event)
  return event
}

describe('onActivateKey', () => {
  it.each([
    ['Enter', 1, true],
    [' ', 1, true],
    ['Tab', 0, false],
    ['a', 0, false],
    ['Escape', 0, false],
  ])('%j on the focused tile activates it %i time(s)', (key, times, prevented) => {
    const { element, activated } = tile()
    element.focus()
    const event = press(element, key)
    expect(activated()).toBe(times)
    expect(event.defaultPrevented).toBe(prevented)
  })

  it('leaves Enter and Space on a button inside the tile to that button', () => {
    const { inner, activated } = tile()
    const event = press(inner, 'Enter')
    press(inner, ' ')
    expect(activated()).toBe(0)
    expect(event.defaultPrevented).toBe(false)
  })
})
