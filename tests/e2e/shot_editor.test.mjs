// The shot editor and the highlight window against a scripted stand-in
// service: rows edited, checked, saved, added, deleted and reordered one by
// one on the service, a range previewed in the floating player, a re-run
// reported to the task list, and highlights inserted as source-sound shots.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { launchBrowser, screenshot, TEST_MS, withApp } from './support/app.mjs'
import { BROKEN, SIGNED_IN, startStandin } from './support/standin.mjs'

/** A four-second test picture with a tone at `file`. */
function makeVideo(file) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', file,
  ])
}

const ok = (extra = {}) => ({ status: 2, msg: '操作成功', ...extra })
const TASK = 7
const MATERIAL = 3

/** Twenty shots as the service keeps them; every fourth plays the source's sound. */
function twentyShots() {
  return Array.from({ length: 20 }, (_, i) => ({
    id: 100 + i,
    taskid: TASK,
    start: i * 0.2,
    end: i * 0.2 + 0.6,
    narration: i % 4 === 3 ? '' : `第${i + 1}段：主角在雨夜里独自走向码头，回忆起多年前的那场约定。`,
    ost: i % 4 === 3 ? 1 : 0,
    speechdir: '',
  }))
}

/** The shots and the summary kept by the stand-in the way the service would keep them. */
function shotService(service, video) {
  const state = { shots: twentyShots(), nextId: 500, summary: '' }
  const find = (id) => state.shots.find((shot) => shot.id === id)
  service.answer('/aigc/material/list', ok({ list: [{ id: MATERIAL, path: video, remarks: '雨夜', parsestatus: 2 }], total: 1 }))
  service.answer('/aigc/material/classlist', ok({ list: [] }))
  service.answer('/aigc/narrate/tasklist', () =>
    ok({
      list: [{ id: TASK, status: 'GENOK', message: '分镜已生成', path: '', plan: 2, target: 2, videoid: MATERIAL, video: { id: MATERIAL, path: video, remarks: '雨夜' } }],
      total: 1,
    }),
  )
  service.answer('/aigc/narrate/segmentlist', () => ok({ list: state.shots }))
  service.answer('/aigc/narrate/segmentupdate', (body) => {
    Object.assign(find(body.id), body)
    return ok()
  })
  service.answer('/aigc/narrate/segmentdel', (body) => {
    state.shots = state.shots.filter((shot) => shot.id !== body.id)
    return ok()
  })
  service.answer('/aigc/narrate/addsegment', () => {
    const shot = { id: state.nextId++, taskid: TASK, start: 0, end: 0, narration: '', ost: 0, speechdir: '' }
    state.shots.push(shot)
    return ok({ data: { id: shot.id } })
  })
  service.answer('/aigc/narrate/sortsegment', (body) => {
    state.shots = body.segments.map((entry) => find(entry.id))
    return ok()
  })
  service.answer('/aigc/narrate/reclip', () => ok({ msg: '已重新提交剪辑' }))
  service.answer('/aigc/narrate/gethighlightlist', () => ok({ data: { list: state.summary ? [state.summary] : [] } }))
  service.answer('/aigc/models/namelist', ok({ data: [{ id: 4, name: '规则写手' }], list: [{ id: 4, name: '规则写手' }] }))
  service.answer('/aigc/models/channellist', ok({ data: [], list: [] }))
  return state
}

const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()
const rows = (editor) => editor.locator('[data-test=shot-row]')
const row = (editor, n) => rows(editor).nth(n - 1)

/** Sets one of a row's boxes as a user types it. */
async function type(box, text) {
  await box.locator('input, textarea').first().fill(text)
}

describe('shot editor', () => {
  let browser
  let folder
  let video
  before(async () => {
    browser = await launchBrowser()
    folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-shots-'))
    video = path.join(folder, '雨夜.mp4')
    makeVideo(video)
  })
  after(async () => {
    await browser?.close()
    await fs.rm(folder, { recursive: true, force: true })
  })

  async function run(body) {
    const service = await startStandin()
    try {
      const state = shotService(service, video)
      const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
      await withApp(browser, { env, files: SIGNED_IN }, async ({ page: p }) => {
        await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
        await p.locator('.task-card').getByRole('button', { name: '编辑分镜' }).click()
        const editor = p.locator('[data-test=shot-editor]')
        await row(editor, 20).waitFor()
        await body({ p, editor, service, state, video })
      })
    } finally {
      await service.close()
    }
  }

  test('rows are checked, saved, added, deleted and reordered one by one', { timeout: TEST_MS }, () =>
    run(async ({ p, editor, service, state }) => {
      assert.equal(await rows(editor).count(), 20)
      assert.equal(await row(editor, 4).getByText('原声片段').count(), 1)
      await screenshot(p, 'shot-editor-20-rows')

      // A start typed as minutes and seconds with a decimal comma is saved in seconds.
      await type(row(editor, 1).locator('[data-test=shot-start]'), '0:01,5')
      await type(row(editor, 1).locator('[data-test=shot-end]'), '00:00:02.250')
      assert.match(await row(editor, 1).locator('[data-test=shot-save]').getAttribute('class'), /warning/)
      const saved = service.nextRequest('/aigc/narrate/segmentupdate')
      await row(editor, 1).locator('[data-test=shot-save]').click()
      assert.deepEqual((await saved).body, { id: 100, start: 1.5, end: 2.25, narration: state.shots[0].narration, speechdir: '', ost: 0 })
      await message(p, '保存成功')
      assert.doesNotMatch(await row(editor, 1).locator('[data-test=shot-save]').getAttribute('class'), /warning/)

      // An end half a second before the start blocks saving and every re-run.
      await type(row(editor, 2).locator('[data-test=shot-end]'), '00:00:00.000')
      await row(editor, 2).locator('[data-test=shot-save]').click()
      await message(p, '时间格式不正确，请检查开始与结束时间')
      await editor.getByRole('button', { name: '仅剪辑' }).click()
      await message(p, '第2条未保存，请先保存')

      // A narration of blanks is empty; the refused save leaves the row unsaved.
      await type(row(editor, 2).locator('[data-test=shot-end]'), '00:00:00.800')
      await type(row(editor, 2).locator('[data-test=shot-narration]'), '   ')
      await row(editor, 2).locator('[data-test=shot-save]').click()
      await message(p, '解说内容不能为空')

      // Switched to source sound, the row needs no text and shows the tag.
      await row(editor, 2).locator('[data-test=shot-kind]').click()
      await row(editor, 2).getByText('原声片段').waitFor()
      await row(editor, 2).locator('[data-test=shot-save]').click()
      await message(p, '保存成功')
      assert.equal(state.shots[1].ost, 1)

      // A new row that is never saved blocks the re-runs; deleting it asks first.
      await editor.getByRole('button', { name: '新增分镜' }).click()
      await message(p, '新增分镜成功')
      await row(editor, 21).waitFor()
      await editor.getByRole('button', { name: '合成语音并剪辑' }).click()
      await message(p, '第21条未保存，请先保存')
      await row(editor, 21).locator('[data-test=shot-delete]').click()
      await p.locator('.n-popconfirm').getByText('是否确认删除该分镜?').waitFor()
      await p.locator('.n-popconfirm').getByRole('button', { name: '确定' }).click()
      await message(p, '删除成功')
      assert.equal(await rows(editor).count(), 20)
      assert.equal(state.shots.length, 20)

      // Dragging the third row by its handle to the top stores every row's new position.
      const sorted = service.nextRequest('/aigc/narrate/sortsegment')
      const handle = row(editor, 3).locator('.drag-handle')
      const target = await row(editor, 1).boundingBox()
      await handle.hover()
      await p.mouse.down()
      await p.mouse.move(target.x + 20, target.y + 5, { steps: 12 })
      await p.mouse.move(target.x + 20, target.y + 2, { steps: 4 })
      await p.mouse.up()
      const order = (await sorted).body
      assert.equal(order.taskid, TASK)
      assert.deepEqual(order.segments.slice(0, 3), [{ id: 102, sort: 0 }, { id: 100, sort: 1 }, { id: 101, sort: 2 }])
      assert.equal(order.segments.length, 20)
      await message(p, '排序更新成功')
      assert.deepEqual(await row(editor, 1).locator('[data-test=shot-start] input').inputValue(), '00:00:00.400')

      // A refused sort puts the old order back.
      service.answer('/aigc/narrate/sortsegment', { status: 1, msg: '排序失败' })
      await row(editor, 2).locator('.drag-handle').hover()
      await p.mouse.down()
      await p.mouse.move(target.x + 20, target.y + 5, { steps: 12 })
      await p.mouse.move(target.x + 20, target.y + 2, { steps: 4 })
      await p.mouse.up()
      await message(p, '排序失败')
      assert.equal(await row(editor, 1).locator('[data-test=shot-start] input').inputValue(), '00:00:00.400')

      // A refused save keeps the mark.
      service.answer('/aigc/narrate/segmentupdate', BROKEN)
      await type(row(editor, 5).locator('[data-test=shot-narration]'), '改过的解说')
      await row(editor, 5).locator('[data-test=shot-save]').click()
      await p.locator('.n-message--error-type').first().waitFor()
      assert.match(await row(editor, 5).locator('[data-test=shot-save]').getAttribute('class'), /warning/)
    }),
  )

  test('a range plays in the floating player, which stops at its end; a re-run goes to the task list', { timeout: TEST_MS }, () =>
    run(async ({ p, editor, service }) => {
      await row(editor, 3).getByRole('button', { name: '查看片段' }).click()
      const player = p.locator('[data-test=floating-player]')
      const video = player.locator('video')
      // Waits for the stop near the range's end (or gives up after 20 s).
      await video.evaluate(
        (element) =>
          new Promise((resolve) => {
            const until = Date.now() + 20_000
            const check = () =>
              (element.paused && element.currentTime >= 0.9) || Date.now() > until ? resolve() : setTimeout(check, 50)
            check()
          }),
      )
      const time = await video.evaluate((element) => element.currentTime)
      assert.ok(time >= 1.0 && time < 1.3, `stopped at ${time}, the range ends at 1.0`)

      const card = await editor.locator('.editor-body').evaluate((element) => element.closest('.n-card').getBoundingClientRect().right)
      let box = await player.boundingBox()
      assert.deepEqual([box.width, box.height, box.y], [360, 640, 100])
      assert.ok(Math.abs(box.x + box.width - (card - 20)) <= 1)
      await screenshot(p, 'shot-editor-player-9x16')

      await player.getByRole('button', { name: '切换为 16:9' }).click()
      box = await player.boundingBox()
      assert.deepEqual([box.width, box.height, box.y], [640, 360, 100])
      assert.ok(Math.abs(box.x + box.width - (card - 20)) <= 1)
      await screenshot(p, 'shot-editor-player-16x9')

      // Resized from its corner, never below 320 × 180.
      const corner = await player.locator('.resize').boundingBox()
      await p.mouse.move(corner.x + 8, corner.y + 8)
      await p.mouse.down()
      await p.mouse.move(corner.x - 600, corner.y - 600, { steps: 5 })
      await p.mouse.up()
      box = await player.boundingBox()
      assert.deepEqual([box.width, box.height], [320, 180])

      // A range that cannot be read.
      await type(row(editor, 4).locator('[data-test=shot-start]'), '一分钟')
      await row(editor, 4).getByRole('button', { name: '查看片段' }).click()
      await message(p, '时间戳格式错误')

      // Everything saved: the task list posts the chosen re-run and the editor closes.
      await row(editor, 4).locator('[data-test=shot-save]').click()
      await message(p, '保存成功')
      const reclip = service.nextRequest('/aigc/narrate/reclip')
      await editor.getByRole('button', { name: '仅剪辑' }).click()
      assert.deepEqual((await reclip).body, { id: TASK, type: 3 })
      await editor.waitFor({ state: 'detached' })
    }),
  )

  test('highlights: stored summary, extraction, insertion as source-sound shots', { timeout: TEST_MS }, () =>
    run(async ({ p, editor, service, state }) => {
      state.summary = '开场\n冲突\n结局'
      await editor.getByRole('button', { name: '提取高光' }).click()
      const window = p.locator('[data-test=highlight-window]')
      await window.locator('[data-test=highlight-row]').nth(2).waitFor()
      assert.deepEqual(await window.locator('[data-test=highlight-row] td:nth-child(2)').allTextContents(), [
        '00:00.000–00:00.000',
        '00:00.000–00:00.000',
        '00:00.000–00:00.000',
      ])

      const summary = JSON.stringify({
        highlight: [{ start: '0:01.5', end: '0:03', picture: '主角与旧友在码头重逢' }],
        pain: [{ start: '0:00.4', end: '0:01.2', description: '母亲离开的背影' }],
        romance: [],
        twist: [{ start: '0:00.4', end: '0:01.2', text: '同一段' }, { start: 2, end: 3.5, text: '真相揭晓' }],
      })
      await window.getByRole('button', { name: '提取高光' }).click()
      await message(p, '请选择 AI 模型')
      await window.locator('[data-test=model-select]').click()
      await p.locator('.n-base-select-option').getByText('规则写手').click()
      service.answer('/aigc/narrate/generatesummary', async () => {
        await new Promise((resolve) => setTimeout(resolve, 300))
        return ok({ data: { summary } })
      })
      const asked = service.nextRequest('/aigc/narrate/generatesummary')
      await window.getByRole('button', { name: '提取高光' }).click()
      await window.getByText('正在提取高光...').waitFor()
      assert.deepEqual((await asked).body, { id: MATERIAL, model_id: 4, force: false })
      await message(p, '提取高光成功')
      await window.getByText('真相揭晓').waitFor()
      assert.deepEqual(await window.locator('[data-test=highlight-row] td:nth-child(1)').allTextContents(), ['0', '1', '2'])
      assert.deepEqual(await window.locator('[data-test=highlight-row] td:nth-child(3)').allTextContents(), [
        '母亲离开的背影',
        '主角与旧友在码头重逢',
        '真相揭晓',
      ])
      await screenshot(p, 'shot-editor-highlights')

      const saved = service.nextRequest('/aigc/narrate/segmentupdate')
      await window.locator('[data-test=highlight-row]').nth(1).getByRole('button', { name: '插入片段' }).click()
      await message(p, '插入片段成功')
      assert.deepEqual((await saved).body, { id: 500, start: 1.5, end: 3, narration: '', speechdir: '', ost: 1 })
      await window.locator('[data-test=highlight-row]').nth(1).getByRole('button', { name: '已插入' }).waitFor()
      assert.equal(await row(editor, 21).getByText('原声片段').count(), 1)
      const cached = await p.evaluate((key) => localStorage.getItem(key), `highlight_cache_${MATERIAL}_${TASK}`)
      assert.deepEqual(JSON.parse(cached), ['00:01.500-00:03.000'])

      await window.getByRole('button', { name: '收起' }).click()
      await screenshot(p, 'shot-editor-highlights-collapsed')

      // A refused insert says why and leaves the highlight insertable.
      service.answer('/aigc/narrate/addsegment', { status: 1, msg: '分镜数量已达上限' })
      await window.getByRole('button', { name: '展开' }).click()
      await window.locator('[data-test=highlight-row]').nth(2).getByRole('button', { name: '插入片段' }).click()
      await message(p, '分镜数量已达上限')
      await window.locator('[data-test=highlight-row]').nth(2).getByRole('button', { name: '插入片段' }).waitFor()
    }),
  )
})
