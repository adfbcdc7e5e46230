import { describe, expect, it } from 'vitest'
import {
  applyPreset,
  makePreset,
  parsePresetDocument,
  presetDocumentText,
  presetLabel,
  withPreset,
  withoutPreset,
} from './presets'
import { newTaskState } from './taskModel'

describe('preset labels', () => {
  const local = new Date(2025, 2, 5, 9, 7) // 5 March, 09:07 local time
  it.each([
    [{ name: '我的配置', time: local.toISOString() }, '我的配置'],
    [{ name: '', time: local.toISOString() }, '配置 3月5日 09:07'],
    [{ name: '  ', id: local.getTime() }, '配置 3月5日 09:07'],
    [{ time: 'garbage' }, '配置'],
  ])('%o reads %s', (preset, label) => {
    expect(presetLabel(preset)).toBe(label)
  })
})

describe('the presets document', () => {
  it.each([
    ['{"configs":[]}', 0],
    ['{}', 0],
    ['{"configs":[{"id":1},5,null],"extra":true}', 1],
  ])('%s reads %i presets', (text, count) => {
    const parsed = parsePresetDocument(text)
    expect(parsed.ok && parsed.value.configs.length).toBe(count)
  })

  it.each(['not json', '[]', '{"configs":{}}'])('%s is refused with the format error', (text) => {
    const parsed = parsePresetDocument(text)
    expect(parsed.ok).toBe(false)
    expect(!parsed.ok && parsed.error).toMatch(/^配置格式错误: /)
  })

  it('saves newest first, keeps two of one name, keeps other keys, deletes by id', () => {
    const parsed = parsePresetDocument('{"configs":[],"extra":{"a":1}}')
    if (!parsed.ok) throw new Error(parsed.error)
    const state = newTaskState([{ id: 1 }])
    const now = new Date(1_700_000_000_000)
    const first = makePreset(state, ' 同名 ', now, parsed.value.configs)
    let document = withPreset(parsed.value, first)
    state.params.describe = '第二个'
    const second = makePreset(state, '同名', now, document.configs)
    document = withPreset(document, second)
    expect(second.id).toBe(first.id + 1)
    expect(document.configs.map((p) => [p.name, (p.param as { describe: string }).describe])).toEqual([
      ['同名', '第二个'],
      ['同名', ''],
    ])
    const stored = JSON.parse(presetDocumentText(document))
    expect(stored.extra).toEqual({ a: 1 })
    expect(stored.configs[1]).toMatchObject({ id: first.id, time: now.toISOString(), channel: [] })
    expect(stored.configs[1].param.id).toBeUndefined()
    expect(stored.configs[1].param.videoid).toBeUndefined()
    expect(withoutPreset(document, second.id).configs.map((p) => p.id)).toEqual([first.id])
  })
})

describe('applying a preset', () => {
  it('round-trips the settings, the blur switch and the channels', () => {
    const source = newTaskState([{ id: 1 }])
    source.params = { ...source.params, plan: 1, modelid: 4, describe: 'd', voicetype: 2, bgm: '/m.mp3', bgmvolume: 55 }
    source.subtitle = { ...source.subtitle, fontsize: 90, position: 'customize', positionY: 70.5, blurtop: 80, blurheight: 12 }
    source.blurOn = true
    source.voice = { ...source.voice, clone_name: 'c9', name: '我的声音' }
    source.channels = [3, 4]
    const preset = JSON.parse(JSON.stringify(makePreset(source, 'p', new Date(), [])))

    const target = newTaskState([{ id: 2 }])
    target.sourceDuration = 45
    expect(applyPreset(target, preset)).toEqual({ ok: true, value: undefined })
    expect(target.params).toEqual(source.params)
    expect(target.subtitle).toEqual({ ...source.subtitle, blur: 1 })
    expect(target.blurOn).toBe(true)
    expect(target.voice).toEqual(source.voice)
    expect(target.channels).toEqual([3, 4])
    expect(target.materials).toEqual([{ id: 2 }])
    expect(target.sourceDuration).toBe(45)
  })

  it('refuses a preset without parameters and leaves the state alone', () => {
    const state = newTaskState()
    state.params.describe = 'keep'
    const result = applyPreset(state, { id: 1, name: 'x' })
    expect(result.ok).toBe(false)
    expect(state.params.describe).toBe('keep')
  })
})
