// Paths of files dropped from the file manager, read from the drop's
// "text/uri-list": one URI per line, "#" lines are comments. Only local
// file URIs count.

export function droppedPaths(uriList: string): string[] {
  const paths: string[] = []
  for (const raw of uriList.split(/\r?\n/)) {
    const line = raw.trim()
    if (!line || line.startsWith('#')) continue
    let url: URL
    try {
      url = new URL(line)
    } catch {
      continue
    }
    if (url.protocol !== 'file:' || (url.host !== '' && url.host !== 'localhost')) continue
    try {
      paths.push(decodeURIComponent(url.pathname))
    } catch {
      // A malformed escape cannot name a real file.
    }
  }
  return paths
}
