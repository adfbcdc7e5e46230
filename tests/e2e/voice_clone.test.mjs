// The voice-cloning screens against a scripted stand-in for the clone family
// of service paths: a sample cut out of a spoken video from its dialogue
// lines, joined, cloned and chosen for a narration task; the cloned list, the
// local library and the length checks.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { assertInReach, callBackend, holdBridgeCalls, launchBrowser, screenshot, TEST_MS, withApp } from './support/app.mjs'
import { SIGNED_IN, startStandin } from './support/standin.mjs'

/** A video whose sound is about twelve seconds of espeak-ng speech, at `file`. */
function makeSpokenVideo(folder, file) {
  const speech = path.join(folder, 'speech.wav')
  execFileSync('espeak-ng', [
    '-s', '120', '-w', speech,
    'The harbour was quiet that night. I waited for you for ten long years, and you never came back. ' +
      'Now the ship is leaving, and I have nothing more to say to you.',
  ])
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-i', speech,
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', file,
  ])
}

const ok = (extra = {}) => ({ status: 2, msg: '操作成功', ...extra })
const MATERIAL = 3

/** Dialogue lines of the spoken video: two of 4.8 s and one long one. */
const scripts = [
  { start: '00:00:00,200', end: '00:00:05,000', text: 'The harbour was quiet that night.' },
  { start: '0:05.2', end: '0:10', text: 'I waited for you for ten long years.' },
  { start: '0', end: '12', text: 'The whole speech.' },
]

function cloneService(service, video) {
  const state = { cloned: [], nextId: 1 }
  service.answer('/aigc/material/list', () =>
    ok({ list: [{ id: MATERIAL, path: video, remarks: '码头', parsestatus: 2 }], total: 1 }),
  )
  service.answer('/aigc/material/classlist', ok({ list: [] }))
  service.answer('/aigc/narrate/tasklist', ok({ list: [], total: 0 }))
  service.answer('/aigc/material/detail', ok({ data: { video: { duration: 12 }, scripts } }))
  service.answer('/aigc/voice/clonelist', () => ({ status: 200, msg: '', list: state.cloned, total: state.cloned.length }))
  service.answer('/aigc/voice/clonedelete', (body) => {
    state.cloned = state.cloned.filter((voice) => voice.id !== body.id)
    return { status: 200, msg: '' }
  })
  service.answer('/aigc/voice/clone', (body) => {
    const voice = {
      id: state.nextId++,
      name: body.name,
      local_path: body.local_path,
      clone_file_name: `clone_${state.nextId}.wav`,
      created_at: '2026-12-15 20:00:00',
    }
    state.cloned.unshift(voice)
    return { status: 200, msg: '', data: voice }
  })
  service.answer('/aigc/narrate/addtask', ok({ msg: '添加成功' }))
  service.answer('/aigc/models/namelist', ok({ list: [{ id: 1, name: '通用文案模型' }] }))
  service.answer('/aigc/models/channellist', ok({ list: [] }))
  return state
}

const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()

describe('voice cloning', () => {
  let browser
  let folder
  let video
  before(async () => {
    browser = await launchBrowser()
    folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-voices-'))
    video = path.join(folder, '码头.mp4')
    makeSpokenVideo(folder, video)
  })
  after(async () => {
    await browser?.close()
    await fs.rm(folder, { recursive: true, force: true })
  })

  async function run(body) {
    const service = await startStandin()
    try {
      const state = cloneService(service, video)
      const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
      await withApp(browser, { env, files: SIGNED_IN }, async ({ app, page: p }) => {
        await p.locator('.material-card').first().getByRole('button', { name: '剪辑' }).click()
        await p.locator('.n-tabs-tab').getByText('语音克隆').click()
        const compact = p.locator('[data-test=cloned-voice-compact]')
        await compact.getByText('请先配置克隆语音').waitFor()
        await compact.getByRole('button', { name: '配置' }).click()
        const chooser = p.locator('[data-test=clone-chooser]')
        await chooser.getByText('已克隆音色（可直接选择使用）').waitFor()
        await body({ app, p, service, state, chooser, compact })
      })
    } finally {
      await service.close()
    }
  }

  test('two dialogue lines become one sample, which is cloned, chosen and sent with the task', { timeout: TEST_MS }, () =>
    run(async ({ app, p, service, state, chooser, compact }) => {
      await chooser.getByRole('button', { name: '确定' }).click()
      await message(p, '请先克隆音色后再使用!')
      await screenshot(p, 'voice-clone-chooser-empty')

      await chooser.getByRole('button', { name: '从视频截取' }).click()
      const cutter = p.locator('[data-test=audio-from-video]')
      const lines = cutter.locator('[data-test=dialogue-line]')
      await lines.nth(2).waitFor()
      assert.deepEqual(await lines.locator('.range').allTextContents(), [
        '00:00.200-00:05.000',
        '00:05.200-00:10.000',
        '00:00.000-00:12.000',
      ])

      // Too few, then too many seconds.
      await cutter.getByRole('button', { name: '批量提取所选片段' }).click()
      await message(p, '请选择要提取的台词片段')
      await cutter.getByRole('button', { name: '全选' }).click()
      await cutter.getByRole('button', { name: '批量提取所选片段' }).click()
      await message(p, '所选片段总时长(21.6秒)超过最大限制(20秒)')
      await cutter.getByRole('button', { name: '取消全选' }).click()
      await lines.nth(0).locator('.n-checkbox').click()
      await cutter.getByRole('button', { name: '保存音频' }).click()
      await message(p, '请至少提取一个音频片段')

      // One line alone is under eight seconds. While it is extracted its
      // button says so, and an impatient second click adds nothing.
      const extracting = await holdBridgeCalls(p, 'core.Core.ExtractAudio')
      await lines.nth(0).locator('[data-test=extract-line]').click()
      await extracting.arrived
      await lines.nth(0).getByRole('button', { name: '提取中' }).waitFor()
      await lines.nth(0).locator('[data-test=extract-line]').click()
      await screenshot(p, 'voice-clone-extracting-line')
      await extracting.release()
      await cutter.locator('[data-test=audio-piece]').first().getByRole('button', { name: '更新' }).waitFor()
      await lines.nth(0).getByRole('button', { name: '提取', exact: true }).waitFor()
      assert.equal(await cutter.locator('[data-test=audio-piece]').count(), 1)
      await cutter.getByRole('button', { name: '保存音频' }).click()
      await message(p, '音频总时长4.8秒，不能少于8秒')

      // The two lines, extracted anew, join in list order into one sample.
      await lines.nth(1).locator('.n-checkbox').click()
      await cutter.getByRole('button', { name: '批量提取所选片段' }).click()
      await message(p, '成功提取 2 个片段')
      const pieces = cutter.locator('[data-test=audio-piece]')
      assert.equal(await pieces.count(), 2)
      // The messages above leave the dialog's buttons in reach.
      for (const name of ['取消', '保存音频']) await assertInReach(cutter.getByRole('button', { name }), name)
      await screenshot(p, 'voice-clone-audio-from-video')
      const files = await fs.readdir(path.join(app.cwd, 'temp', 'audio'))
      assert.equal(files.length, 2, `the replaced piece's file is gone: ${files}`)
      await cutter.getByRole('button', { name: '保存音频' }).click()

      const pending = chooser.locator('[data-test=pending-sample]')
      await pending.getByText('待克隆').waitFor()
      await pending.getByText('The harbour was quiet that night. I waited for you for ten long years.').waitFor()
      const joined = await fs.readdir(path.join(app.cwd, 'temp', 'audio'))
      assert.equal(joined.length, 1, 'joining consumed the pieces')
      const length = Number(
        execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path.join(app.cwd, 'temp', 'audio', joined[0])]),
      )
      assert.ok(length >= 9.5 && length <= 9.7, `the sample lasts ${length} s`)

      assert.equal(await pending.getByRole('button', { name: '克隆' }).isDisabled(), true)
      await pending.locator('[data-test=clone-name] input').fill('  码头旁白  ')
      const cloned = service.nextRequest('/aigc/voice/clone')
      await pending.getByRole('button', { name: '克隆' }).click()
      const request = (await cloned).body
      assert.equal(request.name, '码头旁白')
      assert.equal(request.local_path, path.join(app.cwd, 'temp', 'audio', joined[0]))
      assert.ok(request.spk_audio_base64.length > 1000)
      await message(p, '克隆成功！')
      await pending.getByText('克隆成功').waitFor()
      await chooser.locator('[data-test=cloned-voice]').first().getByText('码头旁白').waitFor()
      await chooser.getByText('我的历史').waitFor()
      await screenshot(p, 'voice-clone-chooser')

      await chooser.getByRole('button', { name: '确定' }).click()
      await compact.getByText('码头旁白').waitFor()
      await compact.getByRole('button', { name: '重新配置' }).waitFor()
      await screenshot(p, 'voice-clone-compact')

      // The compact view plays the chosen clone's own sample.
      const played = p.waitForRequest((r) => new URL(r.url()).searchParams.get('file') === request.local_path)
      await compact.getByRole('button', { name: '播放' }).click()
      await played

      // The task is sent with the clone as its voice.
      const dialog = p.locator('.narrate-task-dialog')
      await dialog.locator('[data-test=blur-switch]').click()
      const sent = service.nextRequest('/aigc/narrate/addtask')
      await dialog.locator('[data-test=task-confirm]').click()
      const task = (await sent).body
      assert.equal(task.videoid, MATERIAL)
      assert.equal(task.voicetype, 2)
      const { clone_name, name, spk_audio } = JSON.parse(task.voicedeploy)
      assert.deepEqual({ clone_name, name, spk_audio }, { clone_name: state.cloned[0].clone_file_name, name: '码头旁白', spk_audio: '' })
      await message(p, '成功提交 1 个视频')
      await dialog.waitFor({ state: 'hidden' })
    }),
  )

  test('cloned voices are chosen and deleted; the local library clones again and deletes', { timeout: TEST_MS }, () =>
    run(async ({ app, p, state, chooser }) => {
      state.cloned = [1, 2, 3, 4].map((id) => ({
        id,
        name: id === 2 ? '' : `音色${id}`,
        local_path: '',
        clone_file_name: `clone_${id}.wav`,
        created_at: `2026-12-1${id}`,
      }))
      const sample = path.join(app.cwd, 'sample.wav')
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=9', sample])
      await callBackend(app, 'core.Core.SaveVoice', sample, '旧样本')
      await chooser.locator('.n-card-header__close').click()
      await p.locator('[data-test=cloned-voice-compact]').getByRole('button', { name: '配置' }).click()

      const voices = chooser.locator('[data-test=cloned-voice]')
      await voices.nth(3).waitFor()
      assert.deepEqual(await voices.locator('.voice-name .label').allTextContents(), ['音色1', 'clone_2.wav', '音色3', '音色4'])
      await voices.nth(1).click()
      await message(p, '已选择音色: clone_2.wav')
      await chooser.getByText('当前选择：clone_2.wav').waitFor()

      await voices.nth(0).getByRole('button', { name: '删除' }).click()
      await p.locator('.n-popconfirm').getByText('确定要删除这个音色吗？删除后无法恢复。').waitFor()
      await p.locator('.n-popconfirm').getByRole('button', { name: '确定' }).click()
      await message(p, '删除成功')
      // The list is read again without the deleted voice.
      await voices.filter({ hasText: '音色1' }).waitFor({ state: 'detached' })
      assert.deepEqual(await voices.locator('.voice-name .label').allTextContents(), ['clone_2.wav', '音色3', '音色4'])

      await chooser.getByRole('button', { name: '我的历史' }).click()
      const history = p.locator('[data-test=voice-history]')
      await history.getByText('旧样本').waitFor()
      await screenshot(p, 'voice-clone-history')
      await history.locator('[data-test=history-entry]').getByRole('button', { name: '克隆' }).click()
      await message(p, '克隆成功！')
      await history.locator('[data-test=history-entry]').getByRole('button', { name: '删除' }).click()
      await p.locator('.n-dialog').getByText('确定要删除音色“旧样本”吗？').waitFor()
      await p.locator('.n-dialog').getByRole('button', { name: '删除' }).click()
      await message(p, '删除成功')
      await history.getByText('暂无历史音色').waitFor()
      assert.deepEqual(await callBackend(app, 'core.Core.GetSavedVoices'), [])
    }),
  )

  test('refusals: the clone list, a short sample and a clone answered with the usual success status', { timeout: TEST_MS }, () =>
    run(async ({ app, p, service, chooser }) => {
      for (const [name, seconds] of [['短样本', 5], ['长样本', 9]]) {
        const sample = path.join(app.cwd, `${seconds}.wav`)
        execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${seconds}`, sample])
        await callBackend(app, 'core.Core.SaveVoice', sample, name)
      }
      service.answer('/aigc/voice/clonelist', { status: 2, msg: '' })
      service.answer('/aigc/voice/clone', { status: 2, msg: '余额不足' })
      await chooser.locator('.n-card-header__close').click()
      await p.locator('[data-test=cloned-voice-compact]').getByRole('button', { name: '配置' }).click()
      await message(p, '加载失败')

      await chooser.getByRole('button', { name: '我的历史' }).click()
      const entries = p.locator('[data-test=voice-history] [data-test=history-entry]')
      await entries.nth(1).waitFor()
      await entries.nth(0).getByRole('button', { name: '克隆' }).click()
      await message(p, '克隆失败: 音频时长5.0秒，必须在8-20秒之间')
      await entries.nth(1).getByRole('button', { name: '克隆' }).click()
      await message(p, '克隆失败: 调用克隆接口失败: 余额不足')
      await p.locator('[data-test=voice-history]').locator('.n-card-header__close').click()
      await chooser.getByRole('button', { name: '确定' }).click()
      await message(p, '请先克隆音色后再使用!')

      // Without a clone the task is not sent.
      await chooser.getByRole('button', { name: '取消' }).click()
      await p.locator('.narrate-task-dialog [data-test=task-confirm]').click()
      await message(p, '请选择克隆音色音频')
      assert.equal(service.requestsTo('/aigc/narrate/addtask').length, 0)
    }),
  )
})
