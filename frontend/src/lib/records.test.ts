import { describe, expect, it } from 'vitest'
import { readItems } from '../service/lists'
import { applyChange, materialName, readMaterial, readMaterialChange, readTask, readTaskChange } from './records'

describe('materialName', () => {
  it.each([
    [{ remarks: '第一集', path: '/films/a.mp4' }, '第一集'],
    [{ remarks: '', path: '/films/第二集.mp4' }, '第二集.mp4'],
    [{ path: 'C:\\films\\ep3.mkv' }, 'ep3.mkv'],
    [{ remarks: '' }, ''],
  ])('%o reads %s', (material, name) => {
    expect(materialName(material)).toBe(name)
  })
})

describe('readers', () => {
  it('keeps listed items with an id and fills defaults', () => {
    const list = readItems(
      { status: 2, msg: '', list: [{ id: 1, path: '/a.mp4', parsestatus: 2, remarks: 'a' }, { path: '/no-id.mp4' }, 'junk', { id: 2 }] },
      readMaterial,
    )
    expect(list).toEqual([
      { id: 1, path: '/a.mp4', parsestatus: 2, remarks: 'a' },
      { id: 2, path: '', parsestatus: 0 },
    ])
  })

  it('reads only the fields a change carries, dropping wrongly typed ones', () => {
    expect(readMaterialChange({ id: 5, parsestatus: 2, remarks: 7 })).toEqual({ id: 5, parsestatus: 2 })
    expect(readTaskChange({ id: 9, videoid: 3, status: 'EDITING', message: '剪辑分镜中' })).toEqual({
      id: 9,
      videoid: 3,
      status: 'EDITING',
      message: '剪辑分镜中',
    })
    expect(readTaskChange({ status: 'SUCCESS' })).toBeNull()
    expect(readTaskChange(null)).toBeNull()
  })

  it('tells from the subtitle band whether the dialogue was read from the picture', () => {
    const band = { top: 0.84, bottom: 0.91, width: 854, height: 480, confidence: 0.9 }
    expect(readMaterialChange({ id: 5, subtitleband: band })).toEqual({ id: 5, pictureSubtitles: true })
    // A failed parse clears it; an older service never sends it.
    expect(readMaterialChange({ id: 5, subtitleband: null })).toEqual({ id: 5, pictureSubtitles: false })
    expect(readMaterialChange({ id: 5, subtitleband: 'junk' })).toEqual({ id: 5, pictureSubtitles: false })
    expect(readMaterialChange({ id: 5 })).toEqual({ id: 5 })
  })

  it('reads a task with its material and a null material', () => {
    expect(readTask({ id: 1, status: 'INIT', video: { id: 4, path: '/v.mp4', remarks: '' } })).toEqual({
      id: 1,
      status: 'INIT',
      plan: 0,
      target: 0,
      videoid: 0,
      video: { id: 4, path: '/v.mp4', remarks: '' },
    })
    expect(readTask({ id: 2, status: 'FAIL', video: null })?.video).toBeNull()
  })
})

describe('applyChange', () => {
  it('merges the changed fields into the record with the same id only', () => {
    const tasks = [readTask({ id: 1, status: 'CLIP', videoid: 3 })!, readTask({ id: 2, status: 'INIT', videoid: 3 })!]
    expect(applyChange(tasks, { id: 2, status: 'SUCCESS', path: '/out/2.mp4' })).toBe(true)
    expect(tasks[1]).toMatchObject({ id: 2, status: 'SUCCESS', path: '/out/2.mp4', videoid: 3 })
    expect(tasks[0]!.status).toBe('CLIP')
    expect(applyChange(tasks, { id: 9, status: 'FAIL' })).toBe(false)
  })
})
