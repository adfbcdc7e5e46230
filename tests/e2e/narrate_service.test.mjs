// The start page "影视解说" against the application's own local service, as
// a user works through it: materials added (one merged from two files) and
// parsed, a narration task followed from its progress ring to the finished
// video, which is played, copied to the desktop and cut again; a running task
// stopped, tasks deleted with their files, everything cleared.
//
// The service writes scripts by its rules or, for the model "测试模型", asks
// a chat endpoint on loopback that the test answers when it chooses: a task
// waits in "生成中" exactly as long as the test needs it to.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { once } from 'node:events'
import fs from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { callBackend, callName, launchBrowser, screenshot, TEST_MS } from './support/app.mjs'
import { addParsedMaterial, makeVideo, openServiceApp } from './support/service.mjs'

const run = promisify(execFile)

/**
 * An OpenAI-style chat endpoint on loopback that holds every request until
 * release() answers it with one narrated shot over the first two seconds,
 * its text short enough to be spoken within them.
 */
async function startHeldChat() {
  const held = []
  const arrivals = []
  const server = http.createServer(async (request, response) => {
    for await (const chunk of request) void chunk
    held.push(response)
    for (const resolve of arrivals.splice(0)) resolve()
  })
  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  const shots = { shots: [{ start: 0, end: 2, narration: '请看。', ost: 0 }] }
  const answer = JSON.stringify({ choices: [{ message: { role: 'assistant', content: JSON.stringify(shots) } }] })
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    /** Resolves once a request is held. */
    arrived: () => (held.length > 0 ? Promise.resolve() : new Promise((resolve) => arrivals.push(resolve))),
    release() {
      for (const response of held.splice(0)) {
        response.writeHead(200, { 'Content-Type': 'application/json' })
        response.end(answer)
      }
    },
    async close() {
      server.closeAllConnections()
      server.close()
      await once(server, 'close')
    },
  }
}

/** The length in seconds FFmpeg reads from the file. */
async function probeSeconds(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file])
  return Number(stdout.trim())
}

const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()
const card = (p, name) => p.locator('.material-card').filter({ hasText: name })
const taskCard = (p, name) => p.locator('.task-card').filter({ hasText: name })
const dialogButton = (p, name) => p.locator('.n-dialog').getByRole('button', { name }).click()

/** Chooses files in the page's own file chooser (browser mode), from the home's "videos" folder. */
async function chooseFiles(p, button, names) {
  await p.getByRole('button', { name: button }).click()
  const chooser = p.locator('.n-modal').filter({ has: p.getByRole('button', { name: '上一级' }) })
  await chooser.getByText('videos', { exact: true }).click()
  for (const name of names) await chooser.getByText(name, { exact: true }).click()
  await chooser.getByRole('button', { name: '确定' }).click()
}

/** Opens the narration task dialog for one material, picks the model and submits with the defaults. */
async function startTask(p, material, model) {
  await card(p, material).getByRole('button', { name: '剪辑' }).click()
  const dialog = p.locator('.n-modal').filter({ has: p.locator('[data-test=task-confirm]') })
  await dialog.locator('[data-test=model-select]').click()
  await p.locator('.n-base-select-option').getByText(model, { exact: true }).click()
  await dialog.locator('[data-test=task-confirm]').click()
  // Without a blur band the page asks whether the source's subtitles may show.
  const ask = p.getByText('是否不打开原字幕模糊？不打开时会导致原字幕和解说字幕同时出现。')
  const asked = await Promise.race([
    ask.waitFor().then(() => true),
    message(p, '成功提交 1 个视频').then(() => false),
  ])
  if (asked) {
    await dialogButton(p, '确认')
    await message(p, '成功提交 1 个视频')
  }
  await dialog.waitFor({ state: 'hidden' })
}

/** The service's record of the task made for the material with these remarks. */
async function taskOf(app, remarks) {
  const answer = await callBackend(app, 'api.HttpApi.POST', '/aigc/narrate/tasklist', {
    page: 1, size: 50, keyword: '', status: '',
  })
  return answer.list.find((task) => task.video?.remarks === remarks)
}

describe('narration page with the local service', () => {
  let browser
  let chat
  let shared
  before(async () => {
    browser = await launchBrowser()
    chat = await startHeldChat()
    const settings = { chat: [{ name: '测试模型', baseUrl: chat.baseUrl, model: 'held' }] }
    shared = await openServiceApp(browser, { files: { 'service/settings.json': JSON.stringify(settings) } })
  })
  after(async () => {
    await shared?.close()
    await chat?.close()
    await browser?.close()
  })

  test('two videos added, one merged from two files, parsed as the service reports it', { timeout: TEST_MS }, async () => {
    const videos = path.join(shared.app.home, 'videos')
    await fs.mkdir(videos, { recursive: true })
    await makeVideo(shared.app, 'videos/第一集.mp4')
    await makeVideo(shared.app, 'videos/上.mp4', { seconds: 1 })
    await makeVideo(shared.app, 'videos/下.mp4', { seconds: 1, pattern: 'smptebars' })

    await shared.run(async ({ page: p }) => {
      // Material lists the page asks for; changes seen without one came by events.
      let listings = 0
      p.on('request', (request) => {
        if (callName(request) !== 'api.HttpApi.POST') return
        if (JSON.parse(request.postData()).args[0] === '/aigc/material/list') listings++
      })
      await p.getByText('没有更多了,请先添加视频').waitFor()

      await p.getByRole('button', { name: '新增视频' }).click()
      await p.getByPlaceholder('视频备注（选填）').fill('第一集')
      await chooseFiles(p, '选择视频', ['第一集.mp4'])
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '操作成功')
      await card(p, '第一集').locator('.n-tag').getByText('未解析').waitFor()

      await card(p, '第一集').getByRole('button', { name: '解析' }).click()
      await p.getByText('是否确认解析该素材?').waitFor()
      await dialogButton(p, '确定')
      await card(p, '第一集').locator('.n-tag').getByText('解析中').waitFor()
      await screenshot(p, 'narrate-service-parsing')
      const before = listings
      await card(p, '第一集').locator('.n-tag').getByText('已解析').waitFor()
      assert.equal(listings, before, 'the parsed status came with an event, not a new listing')

      // Two files merged into one material, queued at once.
      await p.getByRole('button', { name: '新增视频' }).click()
      await p.getByPlaceholder('视频备注（选填）').fill('合集')
      await p.locator('.n-form-item').filter({ hasText: '立即解析' }).locator('.n-switch').click()
      await chooseFiles(p, '合并视频', ['上.mp4'])
      await message(p, '请至少选择2个视频文件进行合并')
      await chooseFiles(p, '合并视频', ['上.mp4', '下.mp4'])
      await message(p, '视频合并成功')
      assert.equal(await p.locator('.paths li').count(), 1)
      await screenshot(p, 'narrate-service-merged')
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '已将 1 个视频加入解析队列')
      await message(p, '队列全部提交完成')
      await card(p, '合集').locator('.n-tag').getByText('已解析').waitFor()
      await screenshot(p, 'narrate-service-parsed')
    })
  })

  test('a task followed from its ring to the video, played, copied, cut again, deleted with its file', { timeout: TEST_MS }, async () => {
    const film = await makeVideo(shared.app, '成片测试.mp4')
    await addParsedMaterial(shared, film, { remarks: '成片测试' })
    await shared.run(async ({ app, page: p }) => {
      await startTask(p, '成片测试', '测试模型')
      await chat.arrived()
      await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
      const task = taskCard(p, '成片测试')
      await task.getByText('生成分镜中').waitFor()
      await task.locator('.percent').getByText('10%').waitFor()
      await screenshot(p, 'narrate-service-generating')

      // Every percentage the ring shows from here on.
      await p.evaluate(() => {
        window.ringSeen = [document.querySelector('.task-card .percent').textContent]
        new MutationObserver(() => {
          const text = document.querySelector('.task-card .percent')?.textContent
          if (text && window.ringSeen.at(-1) !== text) window.ringSeen.push(text)
        }).observe(document.body, { subtree: true, childList: true, characterData: true })
      })
      chat.release()
      const video = task.locator('video')
      await video.waitFor()
      const seen = await p.evaluate(() => window.ringSeen.map((text) => parseInt(text, 10)))
      // The speech step reports 40 % before 30 %, so only the overall rise is certain.
      assert.ok(seen.length >= 2 && Math.max(...seen) > seen[0], `the ring moved: ${seen}`)

      // The finished video plays in its card and shows its length.
      await video.evaluate((v) => {
        v.muted = true
        return v.play()
      })
      await p.waitForFunction((v) => v.currentTime > 0.5, await video.elementHandle())
      const finished = await taskOf(app, '成片测试')
      assert.equal(finished.status, 'SUCCESS')

      // Its length and size as the file has them.
      const seconds = Math.round(await probeSeconds(finished.path))
      await task.locator('[data-test=video-length]').getByText(`0:${String(seconds).padStart(2, '0')}`).waitFor()
      const { size } = await fs.stat(finished.path)
      assert.ok(size > 1024 && size < 1024 * 1024, `a short clip's size: ${size}`)
      await task.locator('[data-test=video-size]').getByText(`${(size / 1024).toFixed(1)} KB`).waitFor()
      await screenshot(p, 'narrate-service-finished')

      await fs.mkdir(path.join(app.home, 'Desktop'), { recursive: true })
      await task.getByRole('button', { name: '文件' }).click()
      await p.locator('.n-dropdown-option').getByText('复制到桌面').click()
      await message(p, '复制成功')
      const copy = path.join(app.home, 'Desktop', path.basename(finished.path))
      assert.deepEqual(await fs.readFile(copy), await fs.readFile(finished.path))

      // Cut again only: the ring comes back, then the video.
      const finishedAt = (await fs.stat(finished.path)).mtimeMs
      await task.getByRole('button', { name: '重置' }).click()
      const reclip = p.locator('.n-modal').filter({ hasText: '重新剪辑视频' })
      await reclip.locator('.n-radio--checked').getByText('仅剪辑').waitFor()
      await screenshot(p, 'narrate-service-reclip')
      await reclip.getByRole('button', { name: '确 定' }).click()
      await task.locator('.ring').waitFor()
      await task.locator('video').waitFor()
      const again = await taskOf(app, '成片测试')
      assert.equal(again.status, 'SUCCESS')
      assert.ok((await fs.stat(again.path)).mtimeMs > finishedAt, 'the video was rendered again')

      await task.getByRole('button', { name: '删除' }).click()
      await p.getByText('是否确认删除该任务?').waitFor()
      // The card goes as soon as the service agrees; the file goes right after.
      const fileDeleted = p.waitForResponse((response) => callName(response.request()) === 'core.Core.DeleteFile')
      await dialogButton(p, '确定')
      await task.waitFor({ state: 'detached' })
      await fileDeleted
      await assert.rejects(fs.access(again.path), { code: 'ENOENT' })
      assert.equal(await taskOf(app, '成片测试'), undefined)
    })
  })

  test('a running task stopped; clearing all leaves both lists empty', { timeout: TEST_MS }, async () => {
    const film = await makeVideo(shared.app, '停止测试.mp4')
    await addParsedMaterial(shared, film, { remarks: '停止测试' })
    await shared.run(async ({ app, page: p }) => {
      await startTask(p, '停止测试', '测试模型')
      await chat.arrived()
      await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
      const task = taskCard(p, '停止测试')
      await task.getByText('生成分镜中').waitFor()
      await task.getByRole('button', { name: '停止任务' }).click()
      await message(p, '任务已停止')
      await task.locator('.task-message.failed').getByText('任务已停止').waitFor()
      assert.equal(await task.getByRole('button', { name: '停止任务' }).count(), 0)
      await screenshot(p, 'narrate-service-stopped')
      assert.equal((await taskOf(app, '停止测试')).status, 'FAIL')

      await p.locator('.n-tabs-tab').getByText('素材中心').click()
      await p.getByRole('button', { name: '一键清空' }).click()
      await p.getByText('确定要清空所有素材、任务和分镜吗？此操作不可恢复！').waitFor()
      await dialogButton(p, '确定清空')
      await message(p, '清空成功')
      await p.getByText('没有更多了,请先添加视频').waitFor()
      await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
      await p.getByText('暂无剪辑视频').waitFor()
      await screenshot(p, 'narrate-service-cleared')
    })
  })
})
