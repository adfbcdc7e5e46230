// Paging of one material's task list: after deletions the current page may no
// longer exist, so the page number is corrected before and after listing.

export type Page<T> = {
  list: T[]
  total: number
}

/** The last page for this many items (at least 1). */
export function lastPage(total: number, size: number): number {
  return Math.max(1, Math.ceil(Math.max(0, total) / size))
}

/**
 * Lists `page`, first lowered to the last page of `previousTotal`; while a
 * page above 1 comes back empty, steps back one page and lists again. A
 * fetch that fails (null) ends it with null.
 */
export async function listPage<T>(
  page: number,
  size: number,
  previousTotal: number | null,
  fetch: (page: number) => Promise<Page<T> | null>,
): Promise<(Page<T> & { page: number }) | null> {
  let current = Math.max(1, page)
  if (previousTotal !== null) current = Math.min(current, lastPage(previousTotal, size))
  for (;;) {
    const result = await fetch(current)
    if (!result) return null
    if (result.list.length > 0 || current <= 1) return { ...result, page: current }
    current--
  }
}
