// Addresses of local files for players and images, served by the loopback
// server's "/file" route. Every address carries this run's key, without
// which the server refuses the file; the backend tells both at start.

import { ref } from 'vue'

const localFiles = ref({ address: 'http://127.0.0.1:31321/file', key: '' })

/** Sets where local files are served and the run's key (from Runtime.LocalFiles). */
export function setLocalFiles(address: string, key: string): void {
  localFiles.value = { address, key }
}

/** The address that shows `path`; `cacheBreaker` makes a rewritten file load again. */
export function localFileUrl(path: string, cacheBreaker?: number): string {
  const { address, key } = localFiles.value
  const base =
    path.startsWith('http://') || path.startsWith('https://')
      ? path
      : `${address}?file=${encodeURIComponent(path)}&key=${encodeURIComponent(key)}`
  if (cacheBreaker === undefined) return base
  return `${base}${base.includes('?') ? '&' : '?'}t=${cacheBreaker}`
}
