// The reference chooser's reading of materials and tasks.

import type { JsonValue } from '../../bridge'
import { fileName } from '../../lib/fileName'
import { asObject } from './readJson'

export type ReferenceMaterial = { id: number; name: string }
export type ReferenceTask = { id: number; status: 'SUCCESS' | 'GENOK' }

export const referencePageSize = 12

export const referenceStatusLabels: Record<ReferenceTask['status'], string> = {
  SUCCESS: '已完成',
  GENOK: '已生成',
}

export function readReferenceMaterial(item: JsonValue): ReferenceMaterial | null {
  const material = asObject(item)
  if (!material || typeof material.id !== 'number') return null
  const remarks = typeof material.remarks === 'string' ? material.remarks.trim() : ''
  const path = typeof material.path === 'string' ? material.path : ''
  return { id: material.id, name: remarks || fileName(path) || `素材 ${material.id}` }
}

/** Only finished tasks and tasks whose script is written can be referred to. */
export function readReferenceTask(item: JsonValue): ReferenceTask | null {
  const task = asObject(item)
  if (!task || typeof task.id !== 'number') return null
  return task.status === 'SUCCESS' || task.status === 'GENOK' ? { id: task.id, status: task.status } : null
}
