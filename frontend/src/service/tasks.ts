// Paths of narration tasks: their lists, the task itself, stopping and
// cutting again, and the unfinished ones offered at start.

import type { JsonObject } from '../bridge'
import { request, type Display } from './request'

/** The clip list's query (all tasks with a status) or one material's (its tasks). */
export type TaskQuery = { page: number; size: number } & ({ status: string } | { videoid: number })

export function listTasks(query: TaskQuery, display: Display) {
  const body: JsonObject =
    'videoid' in query
      ? { page: query.page, size: query.size, videoid: query.videoid }
      : { page: query.page, size: query.size, keyword: '', status: query.status }
  return request('/aigc/narrate/tasklist', body, display)
}

export const getTask = (id: number, display: Display) => request('/aigc/narrate/gettask', { id, simple: true }, display)

/** Adds a task, or saves an edited one (the body carries its id). */
export const addTask = (body: JsonObject, display: Display) => request('/aigc/narrate/addtask', body, display)

export const stopTask = (id: number, display: Display) => request('/aigc/narrate/stoptask', { id }, display)

/** `type`: 1 write again, then clip; 2 speak and clip; 3 clip only. */
export const reclipTask = (id: number, type: 1 | 2 | 3, display: Display) => request('/aigc/narrate/reclip', { id, type }, display)

export const deleteTask = (id: number, display: Display) => request('/aigc/narrate/deltask', { id }, display)

export const clippingCount = (display: Display) => request<{ count?: number }>('/aigc/narrate/clippingcount', {}, display)

export const startAllClipping = (display: Display) => request('/aigc/narrate/startallclipping', {}, display)
