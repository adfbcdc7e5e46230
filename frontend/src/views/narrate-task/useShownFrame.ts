// The size of a frame image as the picture is and as it is shown.

import { onBeforeUnmount, ref } from 'vue'
import type { Size } from './pickerGeometry'

export function useShownFrame() {
  const natural = ref<Size>({ width: 0, height: 0 })
  const shown = ref<Size>({ width: 0, height: 0 })
  let image: HTMLImageElement | null = null
  const observer = new ResizeObserver(measure)

  function measure() {
    if (!image) return
    natural.value = { width: image.naturalWidth, height: image.naturalHeight }
    shown.value = { width: image.clientWidth, height: image.clientHeight }
  }

  /**
   * Call from the image's load event. A dialog makes a new image each time it
   * opens, so the one watched for resizing follows the one that loaded.
   */
  function loaded(event: Event) {
    const loadedImage = event.target as HTMLImageElement
    if (loadedImage !== image) {
      observer.disconnect()
      observer.observe(loadedImage)
      image = loadedImage
    }
    measure()
  }

  onBeforeUnmount(() => observer.disconnect())
  return { natural, shown, loaded }
}
