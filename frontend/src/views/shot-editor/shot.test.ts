import { describe, expect, it } from 'vitest'
import {
  moveRow,
  newRow,
  previewRange,
  reclipProblem,
  rowFromShot,
  saveProblem,
  shotFromService,
  shotUpdate,
  showsNarration,
  sortRequest,
  type ShotRow,
} from './shot'

function row(startText: string, endText: string, narration = '解说', ost = 0, modified = false): ShotRow {
  return { id: 1, taskid: 7, startText, endText, narration, ost, speechdir: '', modified }
}

describe('saving a shot', () => {
  it.each([
    ['a sound narration row', row('00:00:01.000', '00:00:03.000'), null],
    ['an end half a second before the start', row('00:00:05.000', '00:00:04.500'), '时间格式不正确，请检查开始与结束时间'],
    ['an empty range', row('00:00:02.000', '00:00:02.000'), '时间格式不正确，请检查开始与结束时间'],
    ['both times empty', row('', ''), '时间格式不正确，请检查开始与结束时间'],
    ['times typed in another form', row('1:05,5', '00:01:10.000'), null],
    ['a narration of only blanks', row('00:00:01.000', '00:00:02.000', ' \t　 '), '解说内容不能为空'],
    ['a source-sound row without text', row('00:00:01.000', '00:00:02.000', '', 1), null],
  ])('%s', (_name, shot, problem) => {
    expect(saveProblem(shot)).toBe(problem)
  })

  it('sends the times in seconds, a decimal comma read as a point', () => {
    const shot = { ...row('1:05,5', '00:01:10.250', '开场', 1), id: 42, speechdir: '/tmp/a.mp3' }
    expect(shotUpdate(shot)).toEqual({ id: 42, start: 65.5, end: 70.25, narration: '开场', speechdir: '/tmp/a.mp3', ost: 1 })
  })
})

describe('asking for a re-run', () => {
  const good = row('00:00:01.000', '00:00:02.000')
  it.each([
    ['every row saved and sound', [good, good], null],
    ['a row whose end lies half a second before its start', [good, row('00:00:05.000', '00:00:04.500')], '第2个分镜时间戳格式不正确，请检查'],
    ['a narration row of blanks', [good, good, row('00:00:01.000', '00:00:02.000', '   ')], '第3个分镜解说内容为空'],
    ['a new row never saved', [good, newRow(9, 7)], '第2条未保存，请先保存'],
    ['several unsaved rows before an invalid one', [row('', ''), { ...good, modified: true }, { ...good, modified: true }], '第2条、第3条未保存，请先保存'],
    ['the first failure of several', [row('00:00:03.000', '00:00:01.000', ''), row('', '', '')], '第1个分镜时间戳格式不正确，请检查'],
  ])('%s', (_name, rows, problem) => {
    expect(reclipProblem(rows)).toBe(problem)
  })
})

describe('shots from the service', () => {
  it('shows the times and keeps what it does not understand out', () => {
    const shot = shotFromService({ id: 3, taskid: 7, start: '65.5', end: 70, narration: null, ost: 1, extra: true })
    expect(shot).toEqual({ id: 3, taskid: 7, start: 65.5, end: 70, narration: '', ost: 1, speechdir: '' })
    expect(rowFromShot(shot)).toMatchObject({ startText: '00:01:05.500', endText: '00:01:10.000', modified: false })
    expect(shotFromService(null)).toMatchObject({ id: 0, start: 0, ost: 0 })
  })

  it('shows the narration box for narration rows and for every row of plan 9', () => {
    expect(showsNarration(row('', '', '', 1), 1)).toBe(false)
    expect(showsNarration(row('', '', '', 1), 9)).toBe(true)
    expect(showsNarration(row('', '', '', 0), 2)).toBe(true)
  })
})

describe('ordering and previews', () => {
  it('moves a dropped row and numbers every row from 0', () => {
    const rows = [1, 2, 3, 4].map((id) => ({ ...row('', ''), id }))
    const moved = moveRow(rows, 3, 1)
    expect(moved.map((r) => r.id)).toEqual([1, 4, 2, 3])
    expect(sortRequest(7, moved)).toEqual({
      taskid: 7,
      segments: [
        { id: 1, sort: 0 },
        { id: 4, sort: 1 },
        { id: 2, sort: 2 },
        { id: 3, sort: 3 },
      ],
    })
  })

  it.each([
    [row('00:00:01.500', '00:00:03.000'), { start: 1.5, end: 3 }],
    [row('1:05,5', '1:06'), { start: 65.5, end: 66 }],
    [row('abc', '00:00:03.000'), null],
    [row('00:00:03.000', '00:00:03.000'), null],
  ])('previews %j as %j', (shot, range) => {
    expect(previewRange(shot)).toEqual(range)
  })
})
