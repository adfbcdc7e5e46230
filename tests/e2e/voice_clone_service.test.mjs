// Voice cloning against the local service: a spoken video with its subtitle
// file is added and parsed by the service, its dialogue lines are cut into
// two pieces that join into one sample, the sample is cloned, and the clone
// is chosen for a narration task that the service stores. The service has no
// cloning engine, so a stand-in in front of it answers the clone paths and
// passes everything else through.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { callBackend, launchBrowser, openApp, screenshot, TEST_MS } from './support/app.mjs'
import { startCloneStandin } from './support/clone_standin.mjs'
import { addParsedMaterial, signIn } from './support/service.mjs'
import { startServiceProgram } from './support/service_program.mjs'

/** The dialogue of the video, as its subtitle file times it. */
const LINES = [
  { from: '00:00:00,300', to: '00:00:05,100', text: 'The harbour was quiet that night.' },
  { from: '00:00:05,400', to: '00:00:10,200', text: 'I waited for you for ten long years.' },
]
const VIDEO_SECONDS = 10.5

/** A 10.5-second video whose sound speaks LINES, with "NAME.srt" beside it. */
async function makeSpokenVideo(folder, name) {
  const speech = path.join(folder, 'speech.wav')
  execFileSync('espeak-ng', ['-s', '110', '-g', '8', '-w', speech, LINES.map((line) => line.text).join(' ')])
  const video = path.join(folder, `${name}.mp4`)
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=10', '-i', speech,
    '-af', 'apad', '-t', String(VIDEO_SECONDS),
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', video,
  ])
  const srt = LINES.map((line, i) => `${i + 1}\n${line.from} --> ${line.to}\n${line.text}\n`).join('\n')
  await fs.writeFile(path.join(folder, `${name}.srt`), srt)
  return video
}

function seconds(file) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]))
}

const message = (page, text) => page.locator('.n-message').getByText(text).first().waitFor()

describe('voice cloning with the local service', () => {
  let browser
  let folder
  let video
  let service
  let standin
  let opened
  before(async () => {
    folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-clone-'))
    video = await makeSpokenVideo(folder, '码头')
    browser = await launchBrowser()
    service = await startServiceProgram()
    standin = await startCloneStandin(service.url)
    opened = await openApp(browser, { env: { ZENTACUT_SERVICE_URL: standin.url, ZENTACUT_WS_URL: standin.wsUrl } })
    await signIn(opened.app)
  })
  after(async () => {
    await opened?.close()
    await standin?.close()
    await service?.stop()
    await browser?.close()
    await fs.rm(folder, { recursive: true, force: true })
  })

  test('two dialogue lines become one sample, whose clone the stored task speaks with', { timeout: 2 * TEST_MS }, async () => {
    // The service's report that it parsed the material comes through the stand-in's push channel.
    const materialId = await addParsedMaterial(opened, video, { remarks: '码头' })

    await opened.run(async ({ app, page }) => {
      const card = page.locator('.material-card').first()
      await card.getByText('已解析').waitFor()
      await card.getByRole('button', { name: '剪辑' }).click()
      const dialog = page.locator('.narrate-task-dialog')
      await dialog.locator('.n-tabs-tab').getByText('语音克隆').click()
      const compact = page.locator('[data-test=cloned-voice-compact]')
      await compact.getByRole('button', { name: '配置' }).click()
      const chooser = page.locator('[data-test=clone-chooser]')
      await chooser.getByText('暂无克隆音色').waitFor()

      // The dialogue lines the service read from the subtitle file.
      await chooser.getByRole('button', { name: '从视频截取' }).click()
      const cutter = page.locator('[data-test=audio-from-video]')
      const lines = cutter.locator('[data-test=dialogue-line]')
      await lines.nth(1).waitFor()
      assert.deepEqual(await lines.locator('.range').allTextContents(), ['00:00.300-00:05.100', '00:05.400-00:10.200'])
      assert.deepEqual(await lines.locator('.line-text').allTextContents(), LINES.map((line) => line.text))

      // A line's preview plays the video from its start and pauses at its end
      // (moved near the end as a user dragging the position would).
      const player = cutter.locator('video')
      await lines.nth(0).getByRole('button', { name: '预览' }).click()
      await player.evaluate((video) => new Promise((resolve) => (video.paused ? video.addEventListener('play', resolve, { once: true }) : resolve())))
      await player.evaluate((video) => (video.currentTime = 4.6))
      const stoppedAt = await player.evaluate((video) => new Promise((resolve) => video.addEventListener('pause', () => resolve(video.currentTime), { once: true })))
      assert.ok(stoppedAt >= 5.1 && stoppedAt < 5.6, `the preview paused at ${stoppedAt} s`)

      await cutter.getByRole('button', { name: '全选' }).click()
      await cutter.getByRole('button', { name: '批量提取所选片段' }).click()
      await message(page, '成功提取 2 个片段')
      await cutter.getByText('已提取总时长：9.6秒').waitFor()
      await screenshot(page, 'voice-clone-service-audio-from-video')
      await cutter.locator('[data-test=save-audio]').click()

      const pending = chooser.locator('[data-test=pending-sample]')
      await pending.getByText('待克隆').waitFor()
      await pending.getByText(LINES.map((line) => line.text).join(' ')).waitFor()
      const pieces = await fs.readdir(path.join(app.cwd, 'temp', 'audio'))
      assert.equal(pieces.length, 1, `joining consumed the pieces: ${pieces}`)
      const sample = path.join(app.cwd, 'temp', 'audio', pieces[0])
      const length = seconds(sample)
      assert.ok(length >= 9.5 && length <= 9.7, `the sample lasts ${length} s`)
      await pending.locator('[data-test=clone-name] input').fill('码头旁白')
      await screenshot(page, 'voice-clone-service-pending')

      // Without the stand-in's answer the service itself refuses: the
      // refusal is shown and the sample waits to be cloned.
      standin.passClones = true
      await pending.getByRole('button', { name: '克隆' }).click()
      await message(page, '克隆失败: 调用克隆接口失败: 本地服务没有声音克隆引擎')
      await pending.getByText('待克隆').waitFor()
      await screenshot(page, 'voice-clone-service-refused')
      standin.passClones = false
      await page.locator('.n-message').getByText('克隆失败').waitFor({ state: 'detached' })

      const cloned = standin.nextClone()
      await pending.getByRole('button', { name: '克隆' }).click()
      const request = await cloned
      assert.equal(request.name, '码头旁白')
      assert.equal(request.local_path, sample)
      assert.deepEqual(Buffer.from(request.spk_audio_base64, 'base64'), await fs.readFile(sample))
      await message(page, '克隆成功！')
      await pending.getByText('克隆成功').waitFor()
      await chooser.locator('[data-test=cloned-voice]').first().getByText('码头旁白').waitFor()
      await chooser.getByText('当前选择：码头旁白').waitFor()
      await chooser.getByRole('button', { name: '我的历史' }).waitFor()
      await screenshot(page, 'voice-clone-service-chooser')

      // The sample is kept in the local library under the clone's name.
      await chooser.getByRole('button', { name: '我的历史' }).click()
      const history = page.locator('[data-test=voice-history]')
      await history.locator('[data-test=history-entry]').getByText('码头旁白').waitFor()
      await screenshot(page, 'voice-clone-service-history')
      await history.locator('.n-card-header__close').click()
      await history.waitFor({ state: 'hidden' })

      await chooser.locator('[data-test=clone-confirm]').click()
      await compact.getByText('码头旁白').waitFor()
      await screenshot(page, 'voice-clone-service-compact')

      await dialog.locator('[data-test=blur-switch]').click()
      await dialog.locator('[data-test=task-confirm]').click()
      await message(page, '成功提交 1 个视频')
      await dialog.waitFor({ state: 'hidden' })
    })

    // The task as the service stores it speaks with the clone.
    const post = (servicePath, body) => callBackend(opened.app, 'api.HttpApi.POST', servicePath, body)
    const tasks = await post('/aigc/narrate/tasklist', { page: 1, size: 10, videoid: materialId })
    assert.equal(tasks.total, 1, JSON.stringify(tasks))
    const stored = await post('/aigc/narrate/gettask', { id: tasks.list[0].id })
    assert.equal(stored.status, 2, stored.msg)
    const { task } = stored.data
    assert.equal(task.voicetype, 2)
    const voice = JSON.parse(task.voicedeploy)
    const [clone] = standin.clones
    assert.deepEqual(
      { clone_name: voice.clone_name, name: voice.name, spk_audio: voice.spk_audio },
      { clone_name: clone.clone_file_name, name: '码头旁白', spk_audio: '' },
    )
  })
})
