// One audio player for a screen: playing one sample stops the previous one,
// and playing the same one again stops it.

import { onBeforeUnmount, ref } from 'vue'

export function useAudioPreview(onError: () => void) {
  const audio = new Audio()
  const playing = ref<string | null>(null)

  audio.addEventListener('ended', () => (playing.value = null))

  function stop() {
    audio.pause()
    playing.value = null
  }

  /** Plays the address under the given key, or stops it when it is the one playing. */
  async function toggle(key: string, address: string) {
    if (playing.value === key) {
      stop()
      return
    }
    audio.pause()
    audio.src = address
    playing.value = key
    try {
      await audio.play()
    } catch {
      if (playing.value === key) playing.value = null
      onError()
    }
  }

  onBeforeUnmount(() => {
    stop()
    audio.removeAttribute('src')
    audio.load()
  })

  return { playing, toggle, stop }
}

/** The length of an audio file from its metadata, or null when it cannot be read. */
export function audioDuration(address: string): Promise<number | null> {
  return new Promise((resolve) => {
    const probe = new Audio()
    let done = false
    const finish = (value: number | null) => {
      if (done) return
      done = true
      probe.removeAttribute('src')
      probe.load()
      resolve(value)
    }
    probe.preload = 'metadata'
    probe.addEventListener('loadedmetadata', () => finish(Number.isFinite(probe.duration) ? probe.duration : null), {
      once: true,
    })
    probe.addEventListener('error', () => finish(null), { once: true })
    probe.src = address
  })
}
