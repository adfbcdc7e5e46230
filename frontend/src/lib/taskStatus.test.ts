import { describe, expect, it } from 'vitest'
import { advanceRing, cardBody, taskActions, taskProgress, videoLengthText } from './taskStatus'
import type { RingState } from './taskStatus'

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

describe('the progress ring never moves back while a run goes on', () => {
  it.each<[string, string[], (number | null)[]]>([
    ['the stages as the pipeline reports them', ['INIT', 'GENING', 'GENOK', 'CLIP', 'VOICEOK', 'EDITING', 'COMPOUND', 'SUCCESS'], [0, 10, 20, 40, 40, 60, 80, 100]],
    ['a repeated report changes nothing', ['CLIP', 'CLIP', 'VOICEOK', 'VOICEOK'], [40, 40, 40, 40]],
    ['a failure shows no ring', ['CLIP', 'VOICEOK', 'FAIL'], [40, 40, null]],
    ['a run again after a failure starts from its stage', ['EDITING', 'FAIL', 'CLIP', 'VOICEOK'], [60, null, 40, 40]],
    ['a cut again after success starts from its stage', ['SUCCESS', 'CLIP', 'VOICEOK', 'EDITING'], [100, 40, 40, 60]],
    ['a new script starts again', ['GENOK', 'INIT', 'GENING'], [20, 0, 10]],
    ['a draft export lies between composing and success', ['COMPOUND', 'EXPORT_DRAFT', 'SUCCESS'], [80, 90, 100]],
  ])('%s', (_, statuses, percents) => {
    let ring: RingState | null = null
    const shown: (number | null)[] = []
    for (const status of statuses) {
      ring = advanceRing(ring, status)
      shown.push(ring.percent)
    }
    expect(shown).toEqual(percents)
  })
})
