// Tiles and cards that are clicked are also reached with Tab and used with
// Enter or Space, as a button is. Their template gives them tabindex="0", a
// role and a label, and hands this handler to @keydown.

/** A keydown handler that runs `action` on Enter or Space pressed on the tile itself. */
export function onActivateKey(action: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    // Keys pressed on a control inside the tile (its own buttons) stay that control's.
    if (event.target !== event.currentTarget) return
    if (event.key !== 'Enter' && event.key !== ' ') return
    // Space would otherwise scroll the page.
    event.preventDefault()
    action()
  }
}
