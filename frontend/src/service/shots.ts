// Paths of the shot editor: a task's shots and the material's highlights.

import type { JsonObject } from '../bridge'
import { request, type Display } from './request'

export const listShots = (taskId: number, display: Display) => request('/aigc/narrate/segmentlist', { id: taskId }, display)

export const addShot = (taskId: number, display: Display) => request('/aigc/narrate/addsegment', { id: taskId }, display)

export const updateShot = (body: JsonObject, display: Display) => request('/aigc/narrate/segmentupdate', body, display)

export const deleteShot = (id: number, display: Display) => request('/aigc/narrate/segmentdel', { id }, display)

export const sortShots = (body: JsonObject, display: Display) => request('/aigc/narrate/sortsegment', body, display)

export const listHighlights = (materialId: number, display: Display) =>
  request('/aigc/narrate/gethighlightlist', { id: materialId }, display)

export const generateSummary = (body: JsonObject, display: Display) => request('/aigc/narrate/generatesummary', body, display)
