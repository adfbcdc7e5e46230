// The service requests of the narration page, with their bodies typed and
// their lists read into page records. Every request answers the service's
// envelope; a failed bridge call rejects.

import { HttpApi } from '../../bridge'
import type { Envelope, JsonObject } from '../../bridge'
import { readList, readMaterial, readMaterialClass, readTask } from '../../lib/records'
import type { Material, MaterialClass, NarrateTaskRecord, ReclipKindCode } from '../../lib/records'

export type Listed<T> = {
  status: number
  msg: string
  list: T[]
  total: number
}

export const OK = 2

function post(path: string, body: JsonObject): Promise<Envelope> {
  return HttpApi.POST(path, body)
}

async function listed<T>(path: string, body: JsonObject, read: (item: unknown) => T | null): Promise<Listed<T>> {
  const answer = await post(path, body)
  return {
    status: answer.status,
    msg: answer.msg,
    list: readList(answer.list, read),
    total: typeof answer.total === 'number' ? answer.total : 0,
  }
}

export const materialPageSize = 10

export function listMaterials(query: { page: number; keyword: string; classid: number | null }) {
  return listed<Material>(
    '/aigc/material/list',
    { page: query.page, size: materialPageSize, type: 1, keyword: query.keyword, classid: query.classid ?? 0 },
    readMaterial,
  )
}

export async function listClasses(): Promise<Listed<MaterialClass>> {
  return listed('/aigc/material/classlist', {}, readMaterialClass)
}

export const addMaterial = (body: JsonObject) => post('/aigc/material/add', body)
export const deleteMaterial = (id: number) => post('/aigc/material/delete', { id })
export const clearAll = () => post('/aigc/material/clearall', {})
export const saveClass = (id: number | null, name: string) => post('/aigc/material/addclass', { id, name })
export const deleteClass = (id: number) => post('/aigc/material/delclass', { id })

/** The clip list's query (all tasks) or one material's (its tasks). */
export type TaskQuery = { page: number; size: number } & ({ status: string } | { videoid: number })

export function listTasks(query: TaskQuery): Promise<Listed<NarrateTaskRecord>> {
  const body: JsonObject =
    'videoid' in query
      ? { page: query.page, size: query.size, videoid: query.videoid }
      : { page: query.page, size: query.size, keyword: '', status: query.status }
  return listed('/aigc/narrate/tasklist', body, readTask)
}

export const stopTask = (id: number) => post('/aigc/narrate/stoptask', { id })
export const reclipTask = (id: number, type: ReclipKindCode) => post('/aigc/narrate/reclip', { id, type })
export const deleteTask = (id: number) => post('/aigc/narrate/deltask', { id })
