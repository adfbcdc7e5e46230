// Window and system operations of the shell, on the same transport as the
// bound objects.

import { call, transport } from './connection'
import type { Environment, FolderListing, LocalFiles } from './types'

export const Runtime = {
  Window: {
    SetSize: (width: number, height: number) => call<void>('runtime.Window.SetSize', width, height),
    Minimise: () => call<void>('runtime.Window.Minimise'),
    Maximise: () => call<void>('runtime.Window.Maximise'),
    Restore: () => call<void>('runtime.Window.Restore'),
    IsMaximised: () => call<boolean>('runtime.Window.IsMaximised'),
    Quit: () => call<void>('runtime.Window.Quit'),
    /** In browser mode the page reloads itself. */
    Reload: (): Promise<void> => {
      if (transport.shell === 'browser') {
        window.location.reload()
        return Promise.resolve()
      }
      return call<void>('runtime.Window.Reload')
    },
    StartDrag: () => call<void>('runtime.Window.StartDrag'),
  },
  Browser: {
    /** In browser mode the page's own browser opens the address in a new tab. */
    OpenURL: (url: string): Promise<void> => {
      if (transport.shell === 'browser') window.open(url, '_blank', 'noopener')
      return call<void>('runtime.Browser.OpenURL', url)
    },
  },
  Environment: () => call<Environment>('runtime.Environment'),
  /** The local file server's "/file" address and the key its addresses need. */
  LocalFiles: () => call<LocalFiles>('runtime.LocalFiles'),
  Files: {
    /** Lists a folder; "" is the home folder. Backs the browser-mode file chooser. */
    List: (dir: string) => call<FolderListing>('runtime.Files.List', dir),
  },
}

/** Maximises a normal window and restores a maximised one. */
export async function toggleMaximise(): Promise<void> {
  if (await Runtime.Window.IsMaximised()) {
    await Runtime.Window.Restore()
  } else {
    await Runtime.Window.Maximise()
  }
}
