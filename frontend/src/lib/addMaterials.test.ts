import { describe, expect, it } from 'vitest'
import { addMaterials, hasForbiddenPath, readAutoParse, readParseType, writeAutoParse, writeParseType } from './addMaterials'
import type { AddBody } from './addMaterials'
import type { Notifier } from './notify'
import { settle, type Display } from '../service/reply'

const addPath = '/aigc/material/add'

function recorder() {
  const said: string[] = []
  const notify: Notifier = {
    info: (t) => said.push(`info ${t}`),
    success: (t) => said.push(`success ${t}`),
    warning: (t) => said.push(`warning ${t}`),
    error: (t) => said.push(`error ${t}`),
  }
  return { said, notify }
}

/** A service that knows some paths already and numbers new ones from 100. */
function service(known: string[], refuse: Record<string, string> = {}) {
  const bodies: AddBody[] = []
  let next = 100
  const answer = (path: string) => {
    if (path in refuse) return { status: 1, msg: refuse[path]! }
    if (known.includes(path)) return { status: 1, msg: '该素材已存在' }
    return { status: 2, msg: 'ok', data: { id: next++ } }
  }
  const post = async (body: AddBody, display: Display) => {
    bodies.push(body)
    return settle(addPath, { envelope: answer(body.path) }, display)
  }
  return { bodies, post }
}

const form = { remarks: '备注', classid: 4, parsetype: 2 as const }

describe('addMaterials', () => {
  it('adds the first and third of three paths, skips the existing second and says so', async () => {
    const { said, notify } = recorder()
    const svc = service(['/b.mp4'])
    const outcome = await addMaterials(['/a.mp4', '/b.mp4', '/c.mp4'], form, svc.post, notify)
    expect(outcome.added).toEqual([
      { id: 100, path: '/a.mp4', remarks: '备注', parsestatus: 0 },
      { id: 101, path: '/c.mp4', remarks: '备注', parsestatus: 0 },
    ])
    expect(outcome.skipped).toBe(1)
    expect(said).toEqual(['warning 部分视频已存在，已跳过'])
    expect(svc.bodies.map((b) => b.path)).toEqual(['/a.mp4', '/b.mp4', '/c.mp4'])
    expect(svc.bodies[0]).toEqual({ remarks: '备注', path: '/a.mp4', classid: 4, type: 1, parsetype: 2 })
  })

  it.each([
    ['one existing path', ['/b.mp4'], {}, [], ['warning 该视频已存在']],
    ['a refusal stops the loop', ['/a.mp4', '/x.mp4', '/c.mp4'], { '/x.mp4': '空间不足' }, [100], ['error 添加失败：空间不足']],
    ['"已添加" also counts as a duplicate', ['/y.mp4', '/a.mp4'], { '/y.mp4': '视频已添加' }, [100], ['warning 部分视频已存在，已跳过']],
    ['all of several existing', ['/b.mp4', '/b2.mp4'], { '/b2.mp4': '已存在' }, [], ['warning 所选视频均已存在']],
  ])('%s', async (_name, paths, refuse, addedIds, messages) => {
    const { said, notify } = recorder()
    const outcome = await addMaterials(paths, form, service(['/b.mp4'], refuse).post, notify)
    expect(outcome.added.map((m) => m.id)).toEqual(addedIds)
    expect(said).toEqual(messages)
  })

  it('stops at a thrown error and reports it', async () => {
    const { said, notify } = recorder()
    const outcome = await addMaterials(
      ['/a.mp4', '/b.mp4'],
      form,
      async (_body, display) => settle(addPath, { thrown: new Error('connection refused') }, display),
      notify,
    )
    expect(outcome.added).toEqual([])
    expect(said).toEqual(['error 提交错误:connection refused'])
  })
})

describe('hasForbiddenPath', () => {
  it.each([
    [['/films/a.mp4'], false],
    [['/films/a.mp4', '/films/第#2集.mp4'], true],
    [[], false],
  ])('%o → %s', (paths, expected) => {
    expect(hasForbiddenPath(paths)).toBe(expected)
  })
})

describe('remembered choices', () => {
  function store(initial: Record<string, string>) {
    const items = new Map(Object.entries(initial))
    return {
      items,
      getItem: (key: string) => items.get(key) ?? null,
      setItem: (key: string, value: string) => void items.set(key, value),
    }
  }

  it.each([
    [{}, false, 1],
    [{ narrate_autoParse_enabled: 'true', narrate_parse_type: '2' }, true, 2],
    [{ narrate_autoParse_enabled: 'yes', narrate_parse_type: 'abc' }, false, 1],
  ])('%o reads auto-parse %s and mode %d', (initial, autoParse, parseType) => {
    const s = store(initial)
    expect(readAutoParse(s)).toBe(autoParse)
    expect(readParseType(s)).toBe(parseType)
  })

  it('stores them as text under their keys', () => {
    const s = store({})
    writeAutoParse(s, true)
    writeParseType(s, 2)
    expect(Object.fromEntries(s.items)).toEqual({ narrate_autoParse_enabled: 'true', narrate_parse_type: '2' })
  })
})
