// A whole-second countdown, for buttons that lock for a while after use.
// The remaining time comes from a deadline, so a late timer never stretches it.

import { computed, onScopeDispose, ref } from 'vue'

export function useCountdown(seconds: number) {
  const remaining = ref(0)
  let timer: ReturnType<typeof setInterval> | undefined

  function stop() {
    clearInterval(timer)
    timer = undefined
    remaining.value = 0
  }

  function start() {
    clearInterval(timer)
    const deadline = Date.now() + seconds * 1000
    remaining.value = seconds
    timer = setInterval(() => {
      remaining.value = Math.max(0, Math.ceil((deadline - Date.now()) / 1000))
      if (remaining.value === 0) stop()
    }, 250)
  }

  onScopeDispose(stop)

  return { remaining, running: computed(() => remaining.value > 0), start, stop }
}
