// The narration task dialog against the application's own local service: a
// subtitle position and a blur band picked on a real key frame, the task
// written by the rules writer and rendered by the application, and a frame of
// the finished video compared with what the pickers showed.
//
//   ZENTACUT_BIN=build/zentacut ZENTACUT_SERVICE_BIN=build/zentacut-service \
//     node --test tests/e2e/task_render.test.mjs

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { callBackend, screenshot, TEST_MS } from './support/app.mjs'
import { shareServiceFilm } from './support/service.mjs'

const WIDTH = 640
const HEIGHT = 360
// The upper half of the film is flat grey, so whatever the finished video
// shows there was drawn on it; the lower half is a sharp test pattern, so a
// blur there is measurable.
const DETAIL_TOP = HEIGHT / 2

/** A four-second film: flat grey above, the moving test pattern below, a tone as its sound. */
function makeFilm(file) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=${WIDTH}x${HEIGHT - DETAIL_TOP}:rate=25:duration=4,pad=${WIDTH}:${HEIGHT}:0:${DETAIL_TOP}:color=0x404040`,
    '-f', 'lavfi', '-i', 'sine=frequency=330:duration=4',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '12', '-c:a', 'aac', '-shortest', file,
  ])
}

/** One picture (a video at `seconds`, or an image) as WIDTH × HEIGHT 8-bit grey. */
function greyPicture(file, seconds = null) {
  const seek = seconds === null ? [] : ['-ss', String(seconds)]
  return execFileSync('ffmpeg', [
    '-v', 'error', ...seek, '-i', file, '-frames:v', '1',
    '-vf', `scale=${WIDTH}:${HEIGHT},format=gray`, '-f', 'rawvideo', '-',
  ], { maxBuffer: 16 << 20 })
}

/** Rows [top, bottom] of the upper half where `shown` has clearly drawn marks that `plain` lacks. */
function markedRows(shown, plain) {
  const rows = []
  for (let y = 0; y < DETAIL_TOP; y++) {
    let marked = 0
    for (let x = 0; x < WIDTH; x++) {
      if (Math.abs(shown[y * WIDTH + x] - plain[y * WIDTH + x]) > 40) marked++
    }
    if (marked >= 3) rows.push(y)
  }
  return rows.length ? { top: rows[0], bottom: rows.at(-1) } : null
}

/** Sharpness of one row: the sum of squared steps between neighbours. */
function rowDetail(picture, y) {
  let sum = 0
  for (let x = 1; x < WIDTH; x++) {
    const step = picture[y * WIDTH + x] - picture[y * WIDTH + x - 1]
    sum += step * step
  }
  return sum
}

const dialog = (p) => p.locator('.narrate-task-dialog')
const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()
/** Resolves once no transition runs: a dialog still zooming in reports a box it will not keep. */
const settled = (p) => p.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))

describe('a task rendered by the application from the dialog', () => {
  let film
  let shared
  let close
  before(async () => {
    ;({ shared, film, close } = await shareServiceFilm('码头.mp4', '码头', makeFilm))
  })
  after(() => close?.())

  /** Opens the dialog for the film; its position picker waits with a loaded key frame. */
  async function openPositionPicker(p) {
    const card = p.locator('.material-card').filter({ hasText: '码头' })
    await card.getByText('已解析').waitFor()
    await card.getByRole('button', { name: '剪辑' }).click()
    await dialog(p).waitFor()
    await dialog(p).getByText('原片：0分4秒').waitFor()
    await dialog(p).locator('[data-test=position]').getByText('自定义').click()
    await p.waitForFunction((width) => {
      const img = document.querySelector('[data-test=position-frame] img')
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth === width
    }, WIDTH)
    await settled(p)
  }

  /**
   * Drags the sample subtitle by its top edge to `percent` of the frame and
   * saves the position; the position picked and a picture of the frame with
   * the sample, as the picker showed it.
   */
  async function dragSample(p, percent, name) {
    const image = p.locator('[data-test=position-frame] img')
    const frame = await image.boundingBox()
    const at = await p.locator('[data-test=position-sample]').boundingBox()
    await p.mouse.move(at.x + at.width / 2, at.y + 4)
    await p.mouse.down()
    await p.mouse.move(at.x + at.width / 2, frame.y + frame.height * (percent / 100) + 4, { steps: 8 })
    await p.mouse.up()
    const positionY = Number(await p.locator('[data-test=position-input] input').inputValue())
    await screenshot(p, `service-task-${name}`)
    const pickerShot = path.join(shared.app.home, `${name}.png`)
    await p.screenshot({ path: pickerShot, clip: await image.boundingBox(), animations: 'disabled' })
    await p.locator('[data-test=position-save]').click()
    await dialog(p).getByText(`Y轴: ${positionY}%`).waitFor()
    return { positionY, picker: greyPicture(pickerShot) }
  }

  /**
   * Confirms the dialog (going on without a blur when asked) and waits for the
   * application to finish the task, the `count`th; the task as listed.
   */
  async function render(app, p, count, { blurQuestion = false } = {}) {
    await dialog(p).locator('[data-test=task-confirm]').click()
    if (blurQuestion) await p.locator('.n-dialog').getByRole('button', { name: '确认' }).click()
    await message(p, '成功提交 1 个视频')
    await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
    await p.locator('.task-card').nth(count - 1).waitFor()
    // Newest first: written by rules, spoken, cut and joined by the application.
    await p.locator('.task-card').first().locator('video').waitFor({ timeout: 240_000 })
    const listed = await callBackend(app, 'api.HttpApi.POST', '/aigc/narrate/tasklist', { page: 1, size: 10, keyword: '', status: '' })
    assert.equal(listed.list.length, count)
    const [finished] = listed.list
    assert.equal(finished.status, 'SUCCESS', JSON.stringify(finished))
    return finished
  }

  const percent = (row) => (row / HEIGHT) * 100

  test('the finished video shows the subtitle where it was placed and blurs the band that was drawn', { timeout: 2 * TEST_MS }, () =>
    shared.run(async ({ app, page: p }) => {
      await openPositionPicker(p)
      const { positionY, picker } = await dragSample(p, 25, 'position')
      assert.ok(Math.abs(positionY - 25) < 1.5, `picked ${positionY} %`)

      // A band across the lower half's middle.
      await dialog(p).locator('[data-test=blur-switch]').click()
      await dialog(p).locator('[data-test=blur-open]').click()
      await p.waitForFunction((width) => {
        const img = document.querySelector('[data-test=blur-frame] img')
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth === width
      }, WIDTH)
      await settled(p)
      const area = await p.locator('[data-test=blur-frame]').boundingBox()
      await p.mouse.move(area.x + 30, area.y + area.height * 0.62)
      await p.mouse.down()
      await p.mouse.move(area.x + area.width - 30, area.y + area.height * 0.78, { steps: 6 })
      await p.mouse.up()
      const values = await p.locator('[data-test=blur-values]').textContent()
      const [, blurtop, blurheight] = /顶边: (\d+)% \| 高度: (\d+)%/.exec(values).map(Number)
      assert.ok(Math.abs(blurtop - 62) <= 1 && Math.abs(blurheight - 16) <= 1, values)
      // The band the picker shows as the one to be blurred, in per cent of the frame.
      const shownFrame = await p.locator('[data-test=blur-frame] img').boundingBox()
      const shownBand = await p.locator('[data-test=blur-band]').boundingBox()
      const previewBand = {
        top: ((shownBand.y - shownFrame.y) / shownFrame.height) * 100,
        bottom: ((shownBand.y + shownBand.height - shownFrame.y) / shownFrame.height) * 100,
      }
      await screenshot(p, 'service-task-blur')
      await p.locator('[data-test=blur-save]').click()

      const finished = await render(app, p, 1)
      await screenshot(p, 'service-task-finished')
      const sent = JSON.parse(finished.subtitle)
      assert.deepEqual([sent.position, sent.positionY, sent.blur, sent.blurtop, sent.blurheight], ['customize', positionY, 1, blurtop, blurheight])
      const shown = greyPicture(finished.path, 0.5)
      const plain = greyPicture(film, 0.5)

      // The subtitle's top edge where it was placed, and as high as the picker's sample.
      const rendered = markedRows(shown, plain)
      const previewed = markedRows(picker, plain)
      assert.ok(rendered && previewed, 'a subtitle in the finished video and in the picker')
      assert.ok(Math.abs(percent(rendered.top) - positionY) <= 2, `top at ${percent(rendered.top)} %, picked ${positionY} %`)
      assert.ok(Math.abs(percent(rendered.top) - percent(previewed.top)) <= 2, `top ${rendered.top} px, picker ${previewed.top} px`)
      assert.ok(Math.abs(percent(rendered.bottom) - percent(previewed.bottom)) <= 2, `bottom ${rendered.bottom} px, picker ${previewed.bottom} px`)

      // Blurred inside the band (a few rows in from its edges), as sharp as the film outside it.
      const bandTop = Math.trunc((blurtop / 100) * HEIGHT)
      const bandBottom = bandTop + Math.trunc((blurheight / 100) * HEIGHT)
      const ratio = (y) => rowDetail(shown, y) / Math.max(1, rowDetail(plain, y))
      for (let y = bandTop + 3; y < bandBottom - 3; y += 4) assert.ok(ratio(y) < 0.35, `row ${y} inside the band: ${ratio(y).toFixed(2)}`)
      for (const y of [DETAIL_TOP + 6, bandTop - 4, bandBottom + 4, HEIGHT - 8]) {
        assert.ok(ratio(y) > 0.6, `row ${y} outside the band: ${ratio(y).toFixed(2)}`)
      }
      // and the blurred rows are the band the picker showed (its dashed edges
      // lie just outside; 4:2:0 pictures are cropped at even rows).
      const blurred = []
      for (let y = DETAIL_TOP; y < HEIGHT; y++) if (ratio(y) < 0.35) blurred.push(y)
      const [first, last] = [percent(blurred[0]), percent(blurred.at(-1) + 1)]
      assert.ok(Math.abs(first - previewBand.top) <= 1.5 && Math.abs(last - previewBand.bottom) <= 1.5,
        `blurred ${first.toFixed(1)}–${last.toFixed(1)} %, shown ${previewBand.top.toFixed(1)}–${previewBand.bottom.toFixed(1)} %`)
    }),
  )

  test('a boxed subtitle style covers the same rows in the picker and in the finished video', { timeout: 2 * TEST_MS }, () =>
    shared.run(async ({ app, page: p }) => {
      await openPositionPicker(p)
      // White on a blue box, chosen inside the picker.
      await p.locator('.n-modal').getByRole('button', { name: '字幕风格' }).click()
      await p.locator('[data-test=style-grid] button').nth(10).click()
      await settled(p)
      const { positionY, picker } = await dragSample(p, 30, 'position-boxed')
      const finished = await render(app, p, 2, { blurQuestion: true })
      assert.equal(JSON.parse(finished.subtitle).bg_color, '#1677ff')
      const plain = greyPicture(film, 0.5)
      const rendered = markedRows(greyPicture(finished.path, 0.5), plain)
      const previewed = markedRows(picker, plain)
      assert.ok(rendered && previewed, 'a subtitle box in the finished video and in the picker')
      // The box grows around the text, which keeps its top edge at the picked height.
      assert.ok(percent(rendered.top) < positionY && positionY - percent(rendered.top) < 5, `box from ${percent(rendered.top)} %, text at ${positionY} %`)
      assert.ok(Math.abs(percent(rendered.top) - percent(previewed.top)) <= 2, `top ${rendered.top} px, picker ${previewed.top} px`)
      assert.ok(Math.abs(percent(rendered.bottom) - percent(previewed.bottom)) <= 2, `bottom ${rendered.bottom} px, picker ${previewed.bottom} px`)
    }),
  )
})
