import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { effectScope } from 'vue'
import { useCountdown } from './useCountdown'

describe('useCountdown', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  test('counts whole seconds down to zero and then stops running', () => {
    const scope = effectScope()
    const countdown = scope.run(() => useCountdown(60))!
    expect(countdown.running.value).toBe(false)
    countdown.start()
    expect([countdown.remaining.value, countdown.running.value]).toEqual([60, true])
    vi.advanceTimersByTime(1000)
    expect(countdown.remaining.value).toBe(59)
    vi.advanceTimersByTime(58_500)
    expect(countdown.remaining.value).toBe(1)
    vi.advanceTimersByTime(500)
    expect([countdown.remaining.value, countdown.running.value]).toEqual([0, false])
    expect(vi.getTimerCount()).toBe(0)
    scope.stop()
  })

  test('a second start begins again, and disposing the scope stops the timer', () => {
    const scope = effectScope()
    const countdown = scope.run(() => useCountdown(60))!
    countdown.start()
    vi.advanceTimersByTime(30_000)
    countdown.start()
    expect(countdown.remaining.value).toBe(60)
    scope.stop()
    expect(vi.getTimerCount()).toBe(0)
    expect(countdown.running.value).toBe(false)
  })
})
