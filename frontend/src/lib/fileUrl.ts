// Addresses of local files for players and images, served by the loopback
// server's "/file" route.

/** The address that shows `path`; `cacheBreaker` makes a rewritten file load again. */
export function localFileUrl(path: string, cacheBreaker?: number): string {
  const base = path.startsWith('http://') || path.startsWith('https://') ? path : `http://127.0.0.1:31321/file?file=${encodeURIComponent(path)}`
  if (cacheBreaker === undefined) return base
  return `${base}${base.includes('?') ? '&' : '?'}t=${cacheBreaker}`
}
