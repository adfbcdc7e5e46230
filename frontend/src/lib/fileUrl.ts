// Addresses of local files for the page's players and images: the loopback
// server's "/file" route with the URL-encoded path. Always build them here,
// since the server may require a per-run key that only this module knows.

type FileServer = { origin: string; key: string }

const server: FileServer = { origin: 'http://127.0.0.1:31321', key: '' }

/** Points the addresses at the loopback server in use (its port, and its key when it needs one). */
export function configureFileServer(port: number, key = ''): void {
  server.origin = `http://127.0.0.1:${port}`
  server.key = key
}

/**
 * The address that shows `path`. A value that already is an address (it
 * contains "http") is kept as it is. `cacheBreaker`, usually a time stamp,
 * is added as the parameter `t` so that a re-rendered file is fetched again.
 */
export function localFileUrl(path: string, cacheBreaker?: number): string {
  const params: string[] = []
  let address: string
  if (path.includes('http')) {
    address = path
  } else {
    address = `${server.origin}/file`
    params.push(`file=${encodeURIComponent(path)}`)
    if (server.key) params.push(`key=${encodeURIComponent(server.key)}`)
  }
  if (cacheBreaker !== undefined) params.push(`t=${cacheBreaker}`)
  if (params.length === 0) return address
  return `${address}${address.includes('?') ? '&' : '?'}${params.join('&')}`
}
