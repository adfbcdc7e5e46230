// How the page's rules report to the user, so that they can run without a
// browser. Screens hand in Naive UI's message API; tests record the texts.

export type Notifier = {
  info(text: string): void
  success(text: string): void
  warning(text: string): void
  error(text: string): void
}

/** The plain text of anything a bridge call or service request threw. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message
  if (typeof err === 'string') return err
  try {
    return JSON.stringify(err) ?? String(err)
  } catch {
    return String(err)
  }
}
