// Whether the service offers a newer version than the running one.

function versionParts(version: string): number[] {
  return version.split('.').map((part) => {
    const value = Number.parseInt(part, 10)
    return Number.isNaN(value) || !/^\s*\d+\s*$/.test(part) ? 0 : value
  })
}

/**
 * True when `offered` is newer than `running`: both are split at "." into
 * numbers (a part that is not a number counts as 0, a missing part as 0) and
 * compared from the left; equal versions are not newer.
 */
export function isNewerVersion(offered: string, running: string): boolean {
  const a = versionParts(offered)
  const b = versionParts(running)
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0)
    if (difference !== 0) return difference > 0
  }
  return false
}

/** Update information as the service sends it. */
export type UpdateInfo = {
  version: string
  date: string
  description: string
  update_files: string
}

/** True when the update names files for the updater ("" and "[]" name none). */
export function hasUpdateFiles(info: UpdateInfo | null): info is UpdateInfo {
  if (!info) return false
  const files = (info.update_files ?? '').trim()
  return files !== '' && files !== '[]'
}
