// What the frame does once at start: read the settings, pick the theme before
// the page mounts (so that its first drawing is in the right colours) and
// size the window.

import { ref } from 'vue'
import { AppConfig, Runtime, setDialogTheme } from '../bridge'
import type { Config } from '../bridge'
import { rememberTheme, shownTheme, themeOf } from '../lib/theme'
import type { Theme } from '../lib/theme'

export type { Theme }

let configRead: Promise<Config> | null = null

function readConfig(): Promise<Config> {
  configRead ??= AppConfig.GetConfig()
  return configRead
}

/** Reads the settings and sets the theme; the page mounts after it. Failures leave the theme shown. */
export async function loadStartTheme(): Promise<void> {
  try {
    const theme = themeOf((await readConfig()).theme)
    rememberTheme(theme, document.documentElement, localStorage)
  } catch (err) {
    console.error('reading the theme failed', err)
  }
}

export function useFrameStart() {
  const theme = ref<Theme>(shownTheme(document.documentElement))
  setDialogTheme(theme.value)

  async function start() {
    const config = await readConfig()
    theme.value = themeOf(config.theme)
    rememberTheme(theme.value, document.documentElement, localStorage)
    setDialogTheme(theme.value)
    if (config.width >= 1 && config.height >= 1) {
      await Runtime.Window.SetSize(config.width, config.height)
    }
  }

  start().catch((err: unknown) => console.error('frame start failed', err))

  return { theme }
}
