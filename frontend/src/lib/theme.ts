// The page's theme: dark when the settings say "dark", light otherwise. It is
// remembered in the web view's storage and on the document's root, where the
// script that runs before the first drawing finds it.

export type Theme = 'dark' | 'light'

export const themeStorageKey = 'zentacut_theme'

export function themeOf(configTheme: string | undefined): Theme {
  return configTheme === 'dark' ? 'dark' : 'light'
}

/** The theme the window is drawn in now; dark until one is known. */
export function shownTheme(root: Pick<HTMLElement, 'getAttribute'>): Theme {
  return root.getAttribute('data-theme') === 'light' ? 'light' : 'dark'
}

export function rememberTheme(
  theme: Theme,
  root: Pick<HTMLElement, 'setAttribute'>,
  store: Pick<Storage, 'setItem'>,
): void {
  root.setAttribute('data-theme', theme)
  try {
    store.setItem(themeStorageKey, theme)
  } catch {
    // Storage can be refused; the next start then begins dark.
  }
}
