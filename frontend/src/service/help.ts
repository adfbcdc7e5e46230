// Paths of the help centre.

import { request, type Display } from './request'

/** `type`: 1 the frequent questions, 2 the articles. */
export const listNews = (type: 1 | 2, page: number, size: number, display: Display) =>
  request('/news/list', { type, page, size }, display)

export const newsDetail = (id: number, display: Display) => request('/news/detail', { id }, display)
