// The page's only way to the backend: the bound objects as typed functions,
// the shell's window operations and the backend's events. Screens import from
// here and never touch the transport.

import { hub, transport } from './connection'
import { installDragRegions } from './drag'
import { Runtime, toggleMaximise } from './runtime'
import type { EventCallback } from './events'

export { AppConfig, AppPage, Core, HttpApi, Update } from './objects'
export { Runtime, toggleMaximise } from './runtime'
export { setDialogTheme } from './fileChooser'
export type * from './types'
export type { EventCallback } from './events'

/** The shell the page runs in, known without asking the backend. */
export const shell = transport.shell

export const events = {
  on: (name: string, callback: EventCallback) => hub.on(name, callback),
  off: (name: string, callback: EventCallback) => hub.off(name, callback),
}

function report(action: string) {
  return (err: unknown) => console.error(`window: ${action} failed`, err)
}

installDragRegions(document, {
  startDrag: () => void Runtime.Window.StartDrag().catch(report('drag')),
  toggleMaximise: () => void toggleMaximise().catch(report('maximise')),
})
