// One sound at a time for the choosers' play buttons.

import { onBeforeUnmount, ref } from 'vue'

export function useAudioPreview() {
  const playing = ref<string | null>(null)
  let audio: HTMLAudioElement | null = null

  function stop() {
    audio?.pause()
    audio = null
    playing.value = null
  }

  /** Plays `address`, or stops it when it is already playing; rejects when it cannot be played. */
  async function toggle(address: string): Promise<void> {
    if (playing.value === address) {
      stop()
      return
    }
    stop()
    const next = new Audio(address)
    audio = next
    playing.value = address
    next.addEventListener('ended', () => {
      if (audio === next) stop()
    })
    try {
      await next.play()
    } catch (err) {
      if (audio === next) stop()
      throw err
    }
  }

  onBeforeUnmount(stop)
  return { playing, toggle, stop }
}
