// What the frame does once at start: read the settings, size the window and
// pick the theme.

import { ref } from 'vue'
import { AppConfig, Runtime, setDialogTheme } from '../bridge'

export type Theme = 'dark' | 'light'

export function useFrameStart() {
  const theme = ref<Theme>('light')

  async function start() {
    const config = await AppConfig.GetConfig()
    theme.value = config.theme === 'dark' ? 'dark' : 'light'
    setDialogTheme(theme.value)
    if (config.width >= 1 && config.height >= 1) {
      await Runtime.Window.SetSize(config.width, config.height)
    }
  }

  start().catch((err: unknown) => console.error('frame start failed', err))

  return { theme }
}
