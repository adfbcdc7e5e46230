// The size of a frame image as the picture is and as it is shown.

import { onBeforeUnmount, ref, type Ref } from 'vue'
import type { Size } from './pickerGeometry'

export function useShownFrame(image: Ref<HTMLImageElement | null>) {
  const natural = ref<Size>({ width: 0, height: 0 })
  const shown = ref<Size>({ width: 0, height: 0 })
  let observer: ResizeObserver | null = null

  function measure() {
    const img = image.value
    if (!img) return
    natural.value = { width: img.naturalWidth, height: img.naturalHeight }
    shown.value = { width: img.clientWidth, height: img.clientHeight }
  }

  /** Call from the image's load event. */
  function loaded() {
    measure()
    if (!observer && image.value) {
      observer = new ResizeObserver(measure)
      observer.observe(image.value)
    }
  }

  onBeforeUnmount(() => observer?.disconnect())
  return { natural, shown, loaded }
}
