// Paths of materials and their classes.

import type { JsonObject } from '../bridge'
import { request, type Display } from './request'

/** The material list's query; `classid` is left out of the body when absent. */
export type MaterialQuery = { page: number; size: number; keyword: string; classid?: number }

export function listMaterials(query: MaterialQuery, display: Display) {
  const body: JsonObject = { page: query.page, size: query.size, type: 1, keyword: query.keyword }
  if (query.classid !== undefined) body.classid = query.classid
  return request('/aigc/material/list', body, display)
}

/** A material's detail; `simple` asks for it without its scripts. */
export const materialDetail = (id: number, simple: boolean, display: Display) =>
  request('/aigc/material/detail', simple ? { id, simple: true } : { id }, display)

export type NewMaterial = { remarks: string; path: string; classid: number; type: 1; parsetype: number }

export const addMaterial = (material: NewMaterial, display: Display) => request('/aigc/material/add', { ...material }, display)

export const deleteMaterial = (id: number, display: Display) => request('/aigc/material/delete', { id }, display)

export const clearAll = (display: Display) => request('/aigc/material/clearall', {}, display)

export const listClasses = (display: Display) => request('/aigc/material/classlist', {}, display)

/** Adds a class (id null) or renames one. */
export const saveClass = (id: number | null, name: string, display: Display) =>
  request('/aigc/material/addclass', { id, name }, display)

export const deleteClass = (id: number, display: Display) => request('/aigc/material/delclass', { id }, display)
