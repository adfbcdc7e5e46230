// The header's window buttons and whether the window is maximised. The state
// is asked again after every resize, since a double click on the title bar
// or the desktop itself may change it too.

import { onBeforeUnmount, onMounted, ref } from 'vue'
import { Runtime, toggleMaximise } from '../bridge'

export function useWindowControls() {
  const maximised = ref(false)

  async function refresh() {
    maximised.value = await Runtime.Window.IsMaximised()
  }

  function report(action: string) {
    return (err: unknown) => console.error(`window: ${action} failed`, err)
  }

  let timer: ReturnType<typeof setTimeout> | undefined
  function onResize() {
    clearTimeout(timer)
    timer = setTimeout(() => void refresh().catch(report('state')), 100)
  }

  onMounted(() => {
    window.addEventListener('resize', onResize)
    refresh().catch(report('state'))
  })
  onBeforeUnmount(() => {
    window.removeEventListener('resize', onResize)
    clearTimeout(timer)
  })

  return {
    maximised,
    minimise: () => void Runtime.Window.Minimise().catch(report('minimise')),
    toggleMaximise: () =>
      void toggleMaximise()
        .then(refresh)
        .catch(report('maximise')),
    close: () => void Runtime.Window.Quit().catch(report('quit')),
  }
}
