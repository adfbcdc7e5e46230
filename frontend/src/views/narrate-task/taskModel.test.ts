import { describe, expect, it } from 'vitest'
import {
  aspectFromSize,
  batchFailureText,
  batchSummary,
  buildRequest,
  checkConfirm,
  defaultSubtitle,
  defaultVoice,
  loadTask,
  newTaskState,
  positionYFor,
  readDetectedBand,
  sourceDurationText,
  stylePresetsFor,
  withDetectedBand,
  withSourceDuration,
  type TaskState,
} from './taskModel'

function stateWith(change: (state: TaskState) => void): TaskState {
  const state = newTaskState([{ id: 7, path: '/v/a.mp4' }])
  change(state)
  return state
}

describe('confirm checks, in order', () => {
  const cases: { name: string; change: (s: TaskState) => void; expected: ReturnType<typeof checkConfirm> }[] = [
    { name: 'no material', change: (s) => { s.materials = []; s.params.voiceid = null }, expected: { ok: false, text: '请选择视频' } },
    { name: 'library voice without id', change: (s) => { s.params.voiceid = null; s.sourceDuration = 10 }, expected: { ok: false, text: '请选择音色' } },
    {
      name: 'cloned voice still to clone comes before a missing name',
      change: (s) => { s.params.voicetype = 2; s.voice.spk_audio = '/a.wav'; s.voice.clone_name = '' },
      expected: { ok: false, text: '音色需要重新克隆使用' },
    },
    { name: 'cloned voice without a name', change: (s) => { s.params.voicetype = 2 }, expected: { ok: false, text: '请选择克隆音色音频' } },
    {
      name: 'target above the source',
      change: (s) => { s.sourceDuration = 45; s.params.duration = 50 },
      expected: { ok: false, text: '目标时长不能超过原素材时长' },
    },
    { name: 'a cleared target', change: (s) => { s.params.duration = null }, expected: { ok: false, text: '请输入目标时长，至少1秒' } },
    { name: 'a target of 0', change: (s) => { s.params.duration = 0 }, expected: { ok: false, text: '请输入目标时长，至少1秒' } },
    { name: 'a negative target', change: (s) => { s.params.duration = -5 }, expected: { ok: false, text: '请输入目标时长，至少1秒' } },
    { name: 'a fractional target', change: (s) => { s.params.duration = 1.5 }, expected: { ok: false, text: '请输入目标时长，至少1秒' } },
    {
      name: 'a cleared target is refused before the source length is compared',
      change: (s) => { s.params.duration = null; s.sourceDuration = 45 },
      expected: { ok: false, text: '请输入目标时长，至少1秒' },
    },
    { name: 'a target of 1 is enough', change: (s) => { s.params.duration = 1; s.blurOn = true }, expected: { ok: true, askBlur: false } },
    { name: 'target equal to the source', change: (s) => { s.sourceDuration = 45; s.params.duration = 45; s.blurOn = true }, expected: { ok: true, askBlur: false } },
    {
      name: 'several materials are not held to one length',
      change: (s) => { s.materials.push({ id: 8 }); s.sourceDuration = 45; s.params.duration = 50; s.blurOn = true },
      expected: { ok: true, askBlur: false },
    },
    { name: 'plan 1 without blur asks', change: (s) => { s.params.plan = 1 }, expected: { ok: true, askBlur: true } },
    { name: 'plan 2 without blur asks', change: () => {}, expected: { ok: true, askBlur: true } },
    { name: 'plan 2 with blur', change: (s) => { s.blurOn = true }, expected: { ok: true, askBlur: false } },
    { name: 'plan 3 never asks', change: (s) => { s.params.plan = 3 }, expected: { ok: true, askBlur: false } },
    {
      name: 'plan 3 does not check the hidden voice',
      change: (s) => { s.params.plan = 3; s.params.voicetype = 2 },
      expected: { ok: true, askBlur: false },
    },
  ]
  it.each(cases)('$name', ({ change, expected }) => {
    expect(checkConfirm(stateWith(change))).toEqual(expected)
  })
})

describe('building the request', () => {
  it('sends JSON texts, a reference list and channel null without channels', () => {
    const state = stateWith((s) => { s.params.reference = [3, 4]; s.blurOn = true })
    const body = buildRequest(state, state.materials[0])
    expect(body.videoid).toBe(7)
    expect(body.id).toBeUndefined()
    expect(body.channel).toBeNull()
    expect(body.reference).toEqual([3, 4])
    expect(typeof body.subtitle).toBe('string')
    expect(JSON.parse(body.subtitle as string)).toEqual({ ...defaultSubtitle(), blur: 1 })
    expect(JSON.parse(body.voicedeploy as string)).toEqual(defaultVoice())
    expect(body).toMatchObject({ modelid: 1, target: 1, duration: 60, plan: 2, voiceid: 111, voicept: null, bgm: null, bgmvolume: 30 })
  })

  it('sends chosen channels as a JSON text', () => {
    const body = buildRequest(stateWith((s) => { s.channels = [2, 5] }), { id: 7 })
    expect(body.channel).toBe('[2,5]')
  })

  it('sends an edited task with its own fields and id', () => {
    const state = loadTask({ id: 40, videoid: 9, status: 'GENOK', userid: 3, plan: 1, video: { id: 9, path: '/v/b.mp4' } })
    state.params.describe = '新的'
    const body = buildRequest(state)
    expect(body).toMatchObject({ id: 40, videoid: 9, status: 'GENOK', userid: 3, plan: 1, describe: '新的' })
    expect(body.video).toBeUndefined()
  })
})

describe('loading a task', () => {
  const cases: { name: string; task: Record<string, unknown>; check: (s: TaskState) => void }[] = [
    {
      name: 'absent texts give defaults',
      task: { id: 1 },
      check: (s) => {
        expect(s.subtitle).toEqual(defaultSubtitle())
        expect(s.voice).toEqual(defaultVoice())
        expect(s.params.reference).toEqual([])
        expect(s.channels).toEqual([])
        expect(s.blurOn).toBe(false)
      },
    },
    {
      name: 'malformed texts give defaults',
      task: { id: 1, subtitle: '{oops', voicedeploy: '[1]', reference: 'x', channel: '{"a":1}' },
      check: (s) => {
        expect(s.subtitle).toEqual(defaultSubtitle())
        expect(s.voice).toEqual(defaultVoice())
        expect(s.params.reference).toEqual([])
        expect(s.channels).toEqual([])
      },
    },
    {
      name: 'well-formed texts are decoded and blur switches on',
      task: {
        id: 1,
        subtitle: JSON.stringify({ fontsize: 80, blur: 1, blurtop: 80, blurheight: 10, bg_color: '#000000', position: 'customize', positionY: 70.25 }),
        voicedeploy: JSON.stringify({ clone_name: 'c1', voicerate: 1.5 }),
        reference: '[11,12]',
        channel: '[3]',
        voicetype: 2,
      },
      check: (s) => {
        expect(s.subtitle).toMatchObject({ fontsize: 80, blur: 1, blurtop: 80, blurheight: 10, bg_color: '#000000', positionY: 70.25, font: defaultSubtitle().font })
        expect(s.blurOn).toBe(true)
        expect(s.voice).toMatchObject({ clone_name: 'c1', voicerate: 1.5, speed: 'high' })
        expect(s.params.reference).toEqual([11, 12])
        expect(s.channels).toEqual([3])
        expect(s.params.voicetype).toBe(2)
      },
    },
    {
      name: 'wrong types inside a text fall back per key; null colours stay null',
      task: { id: 1, subtitle: JSON.stringify({ fontsize: 'big', stroke_color: null, position: 'sideways' }), duration: '30' },
      check: (s) => {
        expect(s.subtitle.fontsize).toBe(60)
        expect(s.subtitle.stroke_color).toBeNull()
        expect(s.subtitle.position).toBe('lower')
        expect(s.params.duration).toBe(60)
      },
    },
    {
      name: 'the material comes from the video and aspect from the size',
      task: { id: 1, width: 768, height: 1344, aspectname: 'x', video: { id: 9, path: '/v/b.mp4' } },
      check: (s) => {
        expect(s.materials).toEqual([{ id: 9, path: '/v/b.mp4' }])
        expect(s.params).toMatchObject({ aspect: 3, aspectname: '9:16', width: 768, height: 1344 })
        expect(s.taskId).toBe(1)
      },
    },
  ]
  it.each(cases)('$name', ({ task, check }) => {
    check(loadTask(task as never))
  })
})

describe('picture shape from width × height', () => {
  it.each([
    [1024, 1024, { aspect: 1, aspectname: '1:1' }],
    [1344, 768, { aspect: 2, aspectname: '16:9' }],
    [1152, 896, { aspect: 4, aspectname: '4:3' }],
    [832, 1216, { aspect: 7, aspectname: '2:3' }],
    [1920, 1080, null],
    [0, 0, null],
  ])('%i × %i', (w, h, expected) => {
    expect(aspectFromSize(w, h)).toEqual(expected)
  })
})

describe('source length', () => {
  it.each([
    [45, 45],
    [45.7, 45],
    [0.4, 1],
    [60, 60],
    [300, 60],
    [null, 60],
    [0, 60],
  ])('a source of %s s gives a target of %i', (seconds, target) => {
    const state = newTaskState([{ id: 1 }])
    withSourceDuration(state, seconds)
    expect(state.params.duration).toBe(target)
  })

  it.each([
    [45, '原片：0分45秒'],
    [125.4, '原片：2分5秒'],
    [59.6, '原片：1分0秒'],
  ])('%s s reads %s', (seconds, text) => {
    expect(sourceDurationText(seconds)).toBe(text)
  })
})

describe('small rules', () => {
  it.each([
    ['customize', 65],
    ['lower', 10],
    ['top', 0],
    ['nosubtitle', 0],
  ] as const)('position %s sets positionY %i', (position, y) => {
    expect(positionYFor(position)).toBe(y)
  })

  it.each([
    [1, ['控制风格', '指定片段', '强调主角', '英文解说', '第一人称', '原声数量']],
    [2, ['控制风格', '指定片段', '强调主角', '英文解说', '第一人称', '开头高光']],
    [3, ['控制风格', '指定片段', '强调主角', '英文解说', '第一人称']],
  ])('plan %i shows its style buttons', (plan, labels) => {
    expect(stylePresetsFor(plan).map((p) => p.label)).toEqual(labels)
  })

  it('words batch failures and the closing report', () => {
    expect(batchFailureText(2, { refused: '余额不足' })).toBe('视频 2 添加失败: 余额不足')
    expect(batchFailureText(3, { thrown: 'timeout' })).toBe('视频 3 提交错误: timeout')
    expect(batchSummary(2, 1).map((l) => l.text)).toEqual(['成功提交 2 个视频', '失败 1 个视频'])
    expect(batchSummary(0, 3).map((l) => l.text)).toEqual(['失败 3 个视频'])
    expect(batchSummary(3, 0).map((l) => l.text)).toEqual(['成功提交 3 个视频'])
  })
})

describe('the detected subtitle band', () => {
  it('reads only a band inside the picture', () => {
    const cases: { value: unknown; band: ReturnType<typeof readDetectedBand> }[] = [
      { value: { top: 0.84, bottom: 0.91, width: 854, height: 480, confidence: 0.9 }, band: { top: 0.84, bottom: 0.91 } },
      { value: null, band: null },
      { value: undefined, band: null },
      { value: [0.8, 0.9], band: null },
      { value: { top: '0.8', bottom: 0.9 }, band: null },
      { value: { top: 0.9, bottom: 0.8 }, band: null },
      { value: { top: 0.5, bottom: 0.5 }, band: null },
      { value: { top: -0.1, bottom: 0.5 }, band: null },
      { value: { top: 0.5, bottom: 1.2 }, band: null },
      { value: { top: Number.NaN, bottom: 0.5 }, band: null },
    ]
    for (const c of cases) expect(readDetectedBand(c.value), JSON.stringify(c.value)).toEqual(c.band)
  })

  it('turns the blur on over the whole band, in whole per cent', () => {
    const state = newTaskState([{ id: 1 }])
    withDetectedBand(state, { top: 0.8375, bottom: 0.9125 })
    expect(state.blurOn).toBe(true)
    expect(state.subtitle.blurtop).toBe(83)
    expect(state.subtitle.blurheight).toBe(9)
    expect(buildRequest(state, state.materials[0]).subtitle).toContain('"blur":1')
  })

  it('leaves a film without a band as the defaults have it', () => {
    const state = newTaskState([{ id: 1 }])
    withDetectedBand(state, null)
    expect(state.blurOn).toBe(false)
    expect(state.subtitle).toEqual(defaultSubtitle())
  })
})
