// Filter patterns of the file dialogs: "*.mp3;*.wav" lists globs separated by
// semicolons; "*" matches any run of characters and "?" one character, and
// "*.*" means every file, also one without an extension. Names match
// case-insensitively, as on the desktop's own dialogs.

import type { DialogOptions, FileEntry, FileFilter } from './types'

function globToRegExp(glob: string): RegExp {
  if (glob === '*.*') return /^/
  const body = glob
    .split('')
    .map((ch) => (ch === '*' ? '.*' : ch === '?' ? '.' : ch.replace(/[\\^$.|+()[\]{}]/g, '\\$&')))
    .join('')
  return new RegExp(`^${body}$`, 'i')
}

/** The globs of all filters; an empty list means "every file". */
function filterPatterns(filters: readonly FileFilter[] | undefined): RegExp[] {
  return (filters ?? [])
    .flatMap((filter) => filter.pattern.split(';'))
    .map((glob) => glob.trim())
    .filter((glob) => glob !== '')
    .map(globToRegExp)
}

function matchesFilters(name: string, patterns: readonly RegExp[]): boolean {
  return patterns.length === 0 || patterns.some((pattern) => pattern.test(name))
}

/** Whether a file name passes a filter pattern such as "*.mp4;*.mov". */
export function matchesPattern(name: string, pattern: string): boolean {
  return matchesFilters(name, filterPatterns([{ displayName: '', pattern }]))
}

/** What the chooser offers: folders first, then the files that pass the filters. */
export function offeredEntries(entries: readonly FileEntry[], options: DialogOptions): FileEntry[] {
  const patterns = filterPatterns(options.filters)
  return entries
    .filter((entry) => options.showHiddenFiles || !entry.name.startsWith('.'))
    .filter((entry) => entry.dir || matchesFilters(entry.name, patterns))
    .sort((a, b) => Number(b.dir) - Number(a.dir) || a.name.localeCompare(b.name))
}
