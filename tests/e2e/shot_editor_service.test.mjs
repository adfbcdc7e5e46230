// The shot editor against the application's own local service: a task that
// stops after its script is written is edited shot by shot, a highlight
// found by the rules writer is inserted, and "仅剪辑" has the application cut
// a video whose shots follow the edited order and times.
//
//   ZENTACUT_BIN=build/zentacut ZENTACUT_SERVICE_BIN=build/zentacut-service \
//     node --test tests/e2e/shot_editor_service.test.mjs

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { after, before, describe, test } from 'node:test'
import { callBackend, screenshot, TEST_MS } from './support/app.mjs'
import { shareServiceFilm } from './support/service.mjs'

const WIDTH = 320
const HEIGHT = 180
const SECONDS = 6
// Every frame shows its own time as its brightness: 16 + 30 × seconds.
const LEVEL_AT_ZERO = 16
const LEVELS_PER_SECOND = 30

/** A six-second film whose brightness tells the time, with a tone as its sound. */
function makeFilm(file) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', `color=c=black:size=${WIDTH}x${HEIGHT}:rate=25:duration=${SECONDS},geq=lum='${LEVEL_AT_ZERO}+${LEVELS_PER_SECOND}*T':cb=128:cr=128`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${SECONDS}`,
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '10', '-c:a', 'aac', '-shortest', file,
  ])
}

/** The film time a frame of `video` at `seconds` shows, read from the top rows (clear of subtitles). */
function filmTimeAt(video, seconds) {
  const grey = execFileSync('ffmpeg', [
    '-v', 'error', '-ss', String(seconds), '-i', video, '-frames:v', '1',
    // The luma plane as it is stored (a conversion to grey would stretch its range).
    '-vf', `crop=${WIDTH}:${HEIGHT / 4}:0:0,extractplanes=y`, '-f', 'rawvideo', '-',
  ])
  const mean = grey.reduce((sum, value) => sum + value, 0) / grey.length
  return (mean - LEVEL_AT_ZERO) / LEVELS_PER_SECOND
}

function lengthOf(video) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', video], { encoding: 'utf8' }))
}

const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()
const rows = (editor) => editor.locator('[data-test=shot-row]')
const row = (editor, n) => rows(editor).nth(n - 1)

/** Types a row's range and, for a narration row, its text. */
async function edit(editor, n, { start, end, narration }) {
  await row(editor, n).locator('[data-test=shot-start] input').fill(start)
  await row(editor, n).locator('[data-test=shot-end] input').fill(end)
  if (narration !== undefined) await row(editor, n).locator('[data-test=shot-narration] textarea').fill(narration)
}

/** Saves a modified row; the service took it when the row's mark clears. */
async function save(editor, n) {
  await row(editor, n).locator('[data-test=shot-save]').click()
  await row(editor, n).locator('[data-test=shot-save]:not(.n-button--warning-type)').waitFor()
}

describe('shot editor on a task of the local service', () => {
  let film
  let shared
  let close
  before(async () => {
    ;({ shared, film, close } = await shareServiceFilm('灯塔.mp4', '灯塔', makeFilm))
  })
  after(() => close?.())

  test('edited shots, a highlight inserted and "仅剪辑" give a video in the edited order and times', { timeout: 2 * TEST_MS }, () =>
    shared.run(async ({ app, page: p }) => {
      const card = p.locator('.material-card').filter({ hasText: '灯塔' })
      await card.getByText('已解析').waitFor()

      // A task that stops for shot editing.
      await card.getByRole('button', { name: '剪辑' }).click()
      const dialog = p.locator('.narrate-task-dialog')
      await dialog.getByText('手动调整分镜').click()
      await dialog.locator('[data-test=task-confirm]').click()
      await p.locator('.n-dialog').getByRole('button', { name: '确认' }).click()
      await message(p, '成功提交 1 个视频')
      await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
      const task = p.locator('.task-card').filter({ hasText: '灯塔' })
      await task.getByRole('button', { name: '编辑分镜' }).click()
      const editor = p.locator('[data-test=shot-editor]')
      await row(editor, 1).waitFor()
      assert.equal(await rows(editor).count(), 1, 'the rules writer gives the short film one shot')

      // The written shot narrowed; three added: one switched to source sound, one deleted.
      await edit(editor, 1, { start: '00:00:00.500', end: '00:00:02.000' })
      await save(editor, 1)
      for (let n = 2; n <= 4; n++) {
        await editor.getByRole('button', { name: '新增分镜' }).click()
        await row(editor, n).waitFor()
      }
      await edit(editor, 2, { start: '00:00:03.000', end: '00:00:04.500', narration: '海浪拍打着礁石' })
      await row(editor, 2).locator('[data-test=shot-kind]').click()
      await row(editor, 2).getByText('原声片段').waitFor()
      await save(editor, 2)
      await edit(editor, 3, { start: '00:00:05.000', end: '00:00:05.800', narration: '灯塔亮了' })
      await save(editor, 3)
      await row(editor, 4).locator('[data-test=shot-delete]').click()
      await p.locator('.n-popconfirm').getByRole('button', { name: '确定' }).click()
      await message(p, '删除成功')
      assert.equal(await rows(editor).count(), 3)

      // A highlight of the rules writer inserted as a source-sound shot.
      await editor.getByRole('button', { name: '提取高光' }).click()
      const window = p.locator('[data-test=highlight-window]')
      await window.getByText('暂无高光数据').waitFor()
      await window.locator('[data-test=model-select]').click()
      await p.locator('.n-base-select-option').getByText('本地规则').click()
      await window.getByRole('button', { name: '提取高光' }).click()
      await message(p, '提取高光成功')
      const first = window.locator('[data-test=highlight-row]').first()
      const [startText, endText] = (await first.locator('td').nth(1).textContent()).split('–')
      const clock = (text) => Number(text.split(':')[0]) * 60 + Number(text.split(':')[1])
      const highlight = { start: clock(startText), end: clock(endText) }
      assert.ok(highlight.end - highlight.start >= 1 && highlight.end <= SECONDS, JSON.stringify(highlight))
      await screenshot(p, 'service-highlights')
      await first.getByRole('button', { name: '插入片段' }).click()
      await message(p, '插入片段成功')
      await first.getByRole('button', { name: '已插入' }).waitFor()
      await row(editor, 4).getByText('原声片段').waitFor()
      await window.getByRole('button', { name: '关闭' }).click()

      // The third row dragged to the top.
      const sorted = p.waitForResponse((response) => response.url().endsWith('/bridge/call') && response.request().postData().includes('sortsegment'))
      const target = await row(editor, 1).boundingBox()
      await row(editor, 3).locator('.drag-handle').hover()
      await p.mouse.down()
      await p.mouse.move(target.x + 20, target.y + 5, { steps: 12 })
      await p.mouse.move(target.x + 20, target.y + 2, { steps: 4 })
      await p.mouse.up()
      await sorted
      await message(p, '排序更新成功')
      assert.equal(await row(editor, 1).locator('[data-test=shot-start] input').inputValue(), '00:00:05.000')
      await screenshot(p, 'service-shot-editor')

      // The second row's range plays in the floating player, which stops at its end.
      await row(editor, 2).getByRole('button', { name: '查看片段' }).click()
      const video = p.locator('[data-test=floating-player] video')
      const stopped = await video.evaluate(
        (element) =>
          new Promise((resolve) => {
            element.addEventListener('pause', () => resolve(element.currentTime), { once: true })
          }),
      )
      assert.ok(stopped >= 2.0 && stopped < 2.3, `stopped at ${stopped}, the range ends at 2.0`)
      await screenshot(p, 'service-shot-editor-player')
      await p.locator('[data-test=floating-player]').getByRole('button', { name: '关闭' }).click()

      // What the service keeps is what the editor shows.
      const { list: kept } = await callBackend(app, 'api.HttpApi.POST', '/aigc/narrate/segmentlist', { id: (await tasks(app))[0].id })
      assert.deepEqual(
        kept.map((shot) => [shot.start, shot.end, shot.ost]),
        [[5, 5.8, 0], [0.5, 2, 0], [3, 4.5, 1], [highlight.start, highlight.end, 1]],
      )

      // Cut again only: the shots one after another, each showing its own range of the film.
      await editor.getByRole('button', { name: '仅剪辑' }).click()
      await editor.waitFor({ state: 'detached' })
      await task.locator('video').waitFor({ timeout: 240_000 })
      const [finished] = await tasks(app)
      assert.equal(finished.status, 'SUCCESS', JSON.stringify(finished))
      const total = kept.reduce((sum, shot) => sum + (shot.end - shot.start), 0)
      assert.ok(Math.abs(lengthOf(finished.path) - total) < 0.25, `${lengthOf(finished.path)} s, the shots add up to ${total} s`)
      let offset = 0
      for (const shot of kept) {
        const middle = (shot.end - shot.start) / 2
        const shown = filmTimeAt(finished.path, offset + middle)
        assert.ok(Math.abs(shown - (shot.start + middle)) < 0.15, `at ${offset + middle} s the film shows ${shown.toFixed(2)} s, expected ${shot.start + middle}`)
        offset += shot.end - shot.start
      }
    }),
  )
})

async function tasks(app) {
  const listed = await callBackend(app, 'api.HttpApi.POST', '/aigc/narrate/tasklist', { page: 1, size: 10, keyword: '', status: '' })
  return listed.list
}
