import { describe, expect, it, vi } from 'vitest'
import { createEventHub } from './events'

describe('event hub', () => {
  it('calls the listeners of the event name until they unsubscribe', () => {
    const hub = createEventHub()
    const first = vi.fn()
    const second = vi.fn()
    hub.on('msgEvent', first)
    hub.on('msgEvent', second)
    hub.on('alertEvent', second)

    hub.dispatch('msgEvent', 'a')
    hub.off('msgEvent', first)
    hub.dispatch('msgEvent', 'b')
    hub.dispatch('nobodyListens', 'c')

    expect(first.mock.calls).toEqual([['a']])
    expect(second.mock.calls).toEqual([['a'], ['b']])
  })

  it('keeps delivering when a listener throws or unsubscribes itself', () => {
    const hub = createEventHub()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const once = vi.fn(() => hub.off('parseVideo', once))
    const failing = vi.fn(() => {
      throw new Error('screen broke')
    })
    const last = vi.fn()
    hub.on('parseVideo', once)
    hub.on('parseVideo', failing)
    hub.on('parseVideo', last)

    hub.dispatch('parseVideo', { id: 1, status: 2, msg: '' })
    hub.dispatch('parseVideo', { id: 1, status: 3, msg: '' })

    expect(once).toHaveBeenCalledTimes(1)
    expect(failing).toHaveBeenCalledTimes(2)
    expect(last).toHaveBeenCalledTimes(2)
    expect(errors).toHaveBeenCalledTimes(2)
    errors.mockRestore()
  })
})
