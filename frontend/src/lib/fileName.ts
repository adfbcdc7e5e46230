/** The last element of a path, with either separator: how the page names a file. */
export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path
}
