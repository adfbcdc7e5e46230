// Which page the frame shows; any screen switches it through the bus.

import { onBeforeUnmount, ref } from 'vue'
import { bus } from '../bus'
import { startPage, type PageKey } from '../pages'

export function usePageSelection() {
  const current = ref<PageKey>(startPage)

  function select(key: PageKey) {
    current.value = key
  }

  bus.on('menu_select', select)
  onBeforeUnmount(() => bus.off('menu_select', select))

  return { current, select: (key: PageKey) => bus.emit('menu_select', key) }
}
