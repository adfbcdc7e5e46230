// A film with subtitles burned into its picture, through the application's
// own local service: its card says the subtitles were read from the picture,
// a new task's blur starts at the band the service found (shown in the
// dialog and in the blur-band picker before anything is drawn), the user may
// still clear it, and a task edited later keeps what was saved.
//
//   ZENTACUT_BIN=build/zentacut ZENTACUT_SERVICE_BIN=build/zentacut-service \
//     node --test tests/e2e/task_detected_band.test.mjs

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { writeFileSync, rmSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { callBackend, screenshot, TEST_MS } from './support/app.mjs'
import { shareServiceFilm } from './support/service.mjs'

const WIDTH = 854
const HEIGHT = 480
const LINES = [
  [1, 3.5, '今天晚上我们一起去吃饭吧'],
  [4, 6.5, '你知道他为什么没有来吗'],
  [7, 9.5, '我已经等了整整三个小时'],
  [10, 12.5, '这件事情你不要告诉别人'],
]

/** Seconds as an ASS time, H:MM:SS.cc. */
function assTime(seconds) {
  const centis = Math.round(seconds * 100)
  const two = (n) => String(n).padStart(2, '0')
  return `${Math.floor(centis / 360000)}:${two(Math.floor(centis / 6000) % 60)}:${two(Math.floor(centis / 100) % 60)}.${two(centis % 100)}`
}

/** Fourteen seconds of moving colour with LINES burned in low on the picture, white with a dark outline. */
function makeFilm(file) {
  const script = `${file}.lines.ass`
  writeFileSync(script, [
    '[Script Info]', 'ScriptType: v4.00+', `PlayResX: ${WIDTH}`, `PlayResY: ${HEIGHT}`, '',
    '[V4+ Styles]',
    'Format: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, BackColour, Bold, Outline, Shadow, Alignment, MarginL, MarginR, MarginV',
    'Style: Line,WenQuanYi Zen Hei,30,&H00FFFFFF,&H00101010,&H00000000,0,2,0,2,20,20,24', '',
    '[Events]', 'Format: Layer, Start, End, Style, Text',
    ...LINES.map(([start, end, text]) => `Dialogue: 0,${assTime(start)},${assTime(end)},Line,${text}`),
  ].join('\n'))
  try {
    // Run in the script's folder, so that the filter names it without a path to escape.
    execFileSync('ffmpeg', [
      '-v', 'error', '-y',
      '-f', 'lavfi', '-i', `gradients=s=${WIDTH}x${HEIGHT}:r=25:speed=0.03:d=14`,
      '-f', 'lavfi', '-i', 'sine=frequency=330:duration=14',
      '-vf', `subtitles=${path.basename(script)}`,
      '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', file,
    ], { cwd: path.dirname(file) })
  } finally {
    rmSync(script, { force: true })
  }
}

const dialog = (p) => p.locator('.narrate-task-dialog')
const card = (p) => p.locator('.material-card').filter({ hasText: '对白' })
/** Resolves once no transition runs: a dialog still zooming in reports a box it will not keep. */
const settled = (p) => p.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))

describe('the blur of a new task starts at the subtitle band the service found', () => {
  let shared
  let close
  let band
  before(async () => {
    let id
    ;({ shared, close } = await shareServiceFilm('对白.mp4', '对白', makeFilm))
    const listed = await callBackend(shared.app, 'api.HttpApi.POST', '/aigc/material/list', { page: 1, size: 10, type: 1, keyword: '' })
    ;({ id, subtitleband: band } = listed.list[0])
    assert.ok(band, `no band found: ${JSON.stringify(listed.list[0])}`)
    assert.ok(id > 0)
  })
  after(() => close?.())

  // The band as the dialog shows it: whole per cent covering the band.
  const expected = () => {
    const top = Math.floor(band.top * 100)
    return { top, height: Math.ceil(band.bottom * 100) - top }
  }

  test('the dialog and the picker show the detected band before anything is drawn', { timeout: TEST_MS }, () =>
    shared.run(async ({ page: p }) => {
      await card(p).getByText('已解析 · 画面字幕').waitFor()
      await screenshot(p, 'service-detected-band-card')
      await card(p).getByRole('button', { name: '剪辑' }).click()
      await dialog(p).getByText('原片：0分14秒').waitFor()
      const { top, height } = expected()
      const values = dialog(p).getByText(`顶边: ${top}% | 高度: ${height}%`)
      await values.waitFor()
      assert.ok(await dialog(p).locator('[data-test=blur-switch]').evaluate((el) => el.classList.contains('n-switch--active')))
      await values.scrollIntoViewIfNeeded()
      await settled(p)
      await screenshot(p, 'service-detected-band-dialog')
      if (process.env.ZENTACUT_SHOT) await p.screenshot({ path: process.env.ZENTACUT_SHOT, animations: 'disabled' })

      // The picker draws the band over a key frame, on the rows of the film's subtitles.
      await dialog(p).locator('[data-test=blur-open]').click()
      await p.waitForFunction((width) => {
        const img = document.querySelector('[data-test=blur-frame] img')
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth === width
      }, WIDTH)
      await settled(p)
      await p.locator('[data-test=blur-values]').getByText(`顶边: ${top}% | 高度: ${height}%`).waitFor()
      const frame = await p.locator('[data-test=blur-frame] img').boundingBox()
      const shown = await p.locator('[data-test=blur-band]').boundingBox()
      const shownTop = (shown.y - frame.y) / frame.height
      const shownBottom = (shown.y + shown.height - frame.y) / frame.height
      assert.ok(shownTop <= band.top + 0.01 && shownBottom >= band.bottom - 0.01,
        `shown ${shownTop.toFixed(3)}–${shownBottom.toFixed(3)}, found ${band.top.toFixed(3)}–${band.bottom.toFixed(3)}`)
      await screenshot(p, 'service-detected-band-picker')
      if (process.env.ZENTACUT_SHOT) await p.screenshot({ path: process.env.ZENTACUT_SHOT.replace(/\.png$/, '-picker.png'), animations: 'disabled' })
      await p.locator('.n-modal').getByRole('button', { name: '取消' }).last().click()
    }),
  )

  test('a cleared band is sent as cleared, and the task edited later keeps it', { timeout: TEST_MS }, () =>
    shared.run(async ({ app, page: p }) => {
      await card(p).getByRole('button', { name: '剪辑' }).click()
      const { top, height } = expected()
      await dialog(p).getByText(`顶边: ${top}% | 高度: ${height}%`).waitFor()
      // Cleared by the user; the shot editor is the target, so nothing is rendered.
      await dialog(p).locator('[data-test=blur-switch]').click()
      await dialog(p).getByText('手动调整分镜').click()
      await dialog(p).locator('[data-test=task-confirm]').click()
      await p.locator('.n-dialog').getByRole('button', { name: '确认' }).click()
      await p.locator('.n-message').getByText('成功提交 1 个视频').first().waitFor()
      const listed = await callBackend(app, 'api.HttpApi.POST', '/aigc/narrate/tasklist', { page: 1, size: 10, keyword: '', status: '' })
      assert.equal(listed.list.length, 1)
      assert.equal(JSON.parse(listed.list[0].subtitle).blur, 0)

      // Edited later: the dialog shows what was saved, not the detected band.
      await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
      const task = p.locator('.task-card').first()
      await task.getByRole('button', { name: '编辑', exact: true }).click()
      await p.locator('.n-dropdown-option').getByText('编辑任务').click()
      await dialog(p).locator('[data-test=blur-settings]').waitFor()
      await settled(p)
      assert.equal(await dialog(p).locator('[data-test=blur-switch]').evaluate((el) => el.classList.contains('n-switch--active')), false)
      assert.equal(await dialog(p).getByText(/顶边: \d+%/).count(), 0)
      await screenshot(p, 'service-detected-band-edit')
    }),
  )
})
