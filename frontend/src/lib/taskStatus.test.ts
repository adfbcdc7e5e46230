import { describe, expect, it } from 'vitest'
import { cardBody, taskActions, taskProgress, videoLengthText } from './taskStatus'

describe('taskProgress', () => {
  it.each([
    ['INIT', 0],
    ['GENING', 10],
    ['GENOK', 20],
    ['VOICEOK', 30],
    ['CLIP', 40],
    ['EDITING', 60],
    ['COMPOUND', 80],
    ['EXPORT_DRAFT', 90],
    ['SUCCESS', 100],
    ['FAIL', null],
    ['SOMETHING_NEW', 0],
  ])('%s → %s', (status, progress) => {
    expect(taskProgress(status)).toBe(progress)
  })
})

describe('task card', () => {
  it.each([
    [{ status: 'SUCCESS', path: '/out/1.mp4', target: 1 }, 'player'],
    [{ status: 'SUCCESS', path: '', target: 1 }, 'message'],
    [{ status: 'GENOK', path: '', target: 2 }, 'editShots'],
    [{ status: 'GENOK', path: '', target: 1 }, 'progress'],
    [{ status: 'FAIL', path: '', target: 2 }, 'message'],
    [{ status: 'EDITING', path: '', target: 1 }, 'progress'],
  ])('%o shows %s', (task, body) => {
    expect(cardBody(task)).toBe(body)
  })

  it.each([
    ['INIT', { stop: true, editDisabled: false, editTask: true, editShots: false, reset: false, file: false }],
    ['GENING', { stop: true, editDisabled: true, editTask: false, editShots: false, reset: false, file: false }],
    ['GENOK', { stop: false, editDisabled: false, editTask: true, editShots: true, reset: false, file: false }],
    ['COMPOUND', { stop: true, editDisabled: false, editTask: true, editShots: true, reset: false, file: false }],
    ['SUCCESS', { stop: false, editDisabled: false, editTask: true, editShots: true, reset: true, file: true }],
    ['FAIL', { stop: false, editDisabled: false, editTask: true, editShots: true, reset: true, file: false }],
  ])('%s offers %o', (status, actions) => {
    expect(taskActions(status)).toEqual(actions)
  })
})

describe('videoLengthText', () => {
  it.each([
    [2.04, '0:02'],
    [59.5, '1:00'],
    [754.2, '12:34'],
    [3725, '62:05'],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
  ])('%s s reads %j', (seconds, text) => {
    expect(videoLengthText(seconds)).toBe(text)
  })
})
