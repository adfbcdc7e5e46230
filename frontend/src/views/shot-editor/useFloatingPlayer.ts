// State of the editor's floating preview player.

import { ref } from 'vue'
import { alignRight, initialPlayer, otherShape, withShape, type Rect, type Shape } from './playerGeometry'

export type PlayRange = { start: number; end: number; /** changes with every preview */ serial: number }

export function useFloatingPlayer(editorRight: () => number) {
  const visible = ref(false)
  const shape = ref<Shape>('portrait')
  const rect = ref<Rect | null>(null)
  const range = ref<PlayRange | null>(null)
  let serial = 0

  function open(start: number, end: number) {
    rect.value = rect.value ? alignRight(rect.value, editorRight()) : initialPlayer(editorRight())
    range.value = { start, end, serial: ++serial }
    visible.value = true
  }

  function switchShape() {
    shape.value = otherShape(shape.value)
    if (rect.value) rect.value = withShape(rect.value, shape.value, editorRight())
  }

  function close() {
    visible.value = false
    range.value = null
  }

  return { visible, shape, rect, range, open, switchShape, close }
}
