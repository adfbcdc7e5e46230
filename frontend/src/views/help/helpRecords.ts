// Help items as the service lists them, read defensively: a missing text is
// an empty text, and items that are not objects are left out.

export type HelpQuestion = { id: number; title: string; url: string; content: string }
export type HelpArticle = { id: number; title: string; image: string; introduce: string }
export type ArticleDetail = { title: string; videourl: string; content: string }

type Row = Record<string, unknown>

const text = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value))
const rows = (list: unknown): Row[] =>
  Array.isArray(list) ? list.filter((item): item is Row => item !== null && typeof item === 'object') : []

export function readQuestions(list: unknown): HelpQuestion[] {
  return rows(list).map((row, index) => ({
    id: typeof row.id === 'number' ? row.id : index,
    title: text(row.title ?? row.name),
    url: text(row.url).trim(),
    content: text(row.content),
  }))
}

export function readArticles(list: unknown): HelpArticle[] {
  return rows(list)
    .filter((row) => typeof row.id === 'number')
    .map((row) => ({ id: row.id as number, title: text(row.title), image: text(row.image), introduce: text(row.introduce) }))
}

export function readArticleDetail(data: unknown): ArticleDetail {
  const row = data !== null && typeof data === 'object' ? (data as Row) : {}
  return { title: text(row.title), videourl: text(row.videourl).trim(), content: text(row.content) }
}
