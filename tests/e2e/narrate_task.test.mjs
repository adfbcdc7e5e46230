// The narration task dialog "剪辑视频", opened from the material centre,
// against a scripted stand-in service: the batch with one refusal, the
// source-length rule, plans, channels, presets, fonts and the key-frame
// pickers on a real video.
//
//   ZENTACUT_BIN=build/zentacut node --test tests/e2e/narrate_task.test.mjs

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import http from 'node:http'
import { once } from 'node:events'
import os from 'node:os'
import path from 'node:path'
import { describe, test } from 'node:test'
import { assertInReach, screenshot, TEST_MS } from './support/app.mjs'
import { shareStandinApp } from './support/standin.mjs'

const ok = (extra = {}) => ({ status: 2, msg: '操作成功', ...extra })

/** A two-second 640 × 360 test video at `file`. */
function makeVideo(file) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-t', '2',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', file,
  ])
}

/** A server of one font file on 127.0.0.1, as the font list's download address. */
async function startFontServer() {
  const server = http.createServer((request, response) => {
    if (request.url === '/fonts/Test.ttf') {
      response.writeHead(200, { 'Content-Type': 'font/ttf' })
      response.end(Buffer.from('not really a font, but bytes to keep'))
    } else {
      response.writeHead(404)
      response.end()
    }
  })
  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) }
}

/** The service side of the dialog: materials, models, voices, styles and fonts. */
function script(service, { materials, duration = null, fontUrl = '', demo = '' }) {
  service.answer('/aigc/material/list', () => ok({ list: materials, total: materials.length }))
  service.answer('/aigc/material/classlist', () => ok({ list: [] }))
  service.answer('/aigc/narrate/tasklist', (body) =>
    ok({
      list: body.videoid === 2 ? [{ id: 31, status: 'SUCCESS', videoid: 2 }, { id: 32, status: 'FAIL', videoid: 2 }, { id: 33, status: 'GENOK', videoid: 2 }] : [],
      total: 0,
    }),
  )
  service.answer('/aigc/material/detail', ok({ data: { video: duration === null ? {} : { duration } } }))
  service.answer('/aigc/models/namelist', ok({ list: [{ id: 1, name: '通用文案模型' }, { id: 2, name: '停用通道的模型' }] }))
  service.answer('/aigc/models/channellist', (body) =>
    body.model_id === 2
      ? ok({ list: [{ id: 21, name: '通道甲', status: 1, input: 10, output: 20 }, { id: 22, name: '通道乙', status: 1, input: 5, output: 5 }] })
      : ok({ list: [{ id: 11, name: '标准通道', status: 0, input: 15, output: 42 }, { id: 12, name: '备用通道', status: 1, input: 8, output: 16 }, { id: 13, name: '高速通道', status: 0, input: 25, output: 60 }] }),
  )
  const voices = Array.from({ length: 6 }, (_, i) => ({ id: 111 + i, name: `音色${i + 1}`, pt: 5, demo: i === 0 ? demo : '' }))
  service.answer('/aigc/voice/get', (body) => ok({ data: voices.find((v) => v.id === body.id) ?? voices[0] }))
  service.answer('/aigc/voice/list', ok({ list: voices, total: voices.length }))
  service.answer('/aigc/config/subtitle', ok({
    list: [
      { id: 1, color: '#ffffff', stroke_color: '#000000', stroke_width: 2, bg_color: null },
      { id: 2, color: '#ffe400', stroke_color: '#000000', stroke_width: 3 },
      { id: 3, color: '#ffffff', bg_color: '#000000' },
      { id: 4, color: '#ff4d4f', stroke_color: '#ffffff', stroke_width: 2 },
    ],
  }))
  service.answer('/aigc/config/fontlist', ok({
    list: [
      { id: 1, name: '测试黑体', font: 'Test Sans', filename: 'Test.ttf', downurl: `${fontUrl}/fonts/Test.ttf`, image: '' },
      { id: 2, name: '下载不到的字体', font: 'Missing', filename: 'Missing.ttf', downurl: `${fontUrl}/fonts/Missing.ttf`, image: '' },
      { name: '无编号字体', font: 'NoId', filename: 'NoId.ttf', downurl: '', image: '' },
    ],
  }))
}

const dialog = (p) => p.locator('.narrate-task-dialog')
const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()
const parsed = (id, name, extra = {}) => ({ id, path: `/films/${name}.mp4`, remarks: name, parsestatus: 2, ...extra })

async function openFor(p, index) {
  await p.locator('.material-card').nth(index).getByRole('button', { name: '剪辑' }).click()
  await dialog(p).waitFor()
}

// One application and one stand-in serve every test of the file; each test
// scripts the service anew and loads the page afresh.
describe('narration task dialog', () => {
  const standin = shareStandinApp()
  const run = (options, body) => standin.run((service) => script(service, options), body)

  test('three materials with the second refused; a model without usable channels sends channel null', { timeout: TEST_MS }, async () => {
    const materials = [parsed(1, '第一集'), parsed(2, '第二集'), parsed(3, '第三集')]
    await run({ materials }, async ({ p, service }) => {
      service.answer('/aigc/narrate/addtask', (body) => (body.videoid === 2 ? { status: 1, msg: '余额不足' } : ok()))
      await p.locator('.material-card').nth(2).waitFor()
      await p.getByRole('button', { name: '全选' }).first().click()
      await p.getByRole('button', { name: /批量解说/ }).click()
      await dialog(p).waitFor()
      await dialog(p).getByText('已保存配置').waitFor()
      await dialog(p).locator('[data-test=channel-button]').getByText('（2/3）').waitFor()
      await dialog(p).locator('.n-spin-body').waitFor({ state: 'detached' })
      await screenshot(p, 'task-dialog-plan2')

      // The channel pop-over of the first model: prices, the disabled one, counts.
      await p.locator('[data-test=channel-button]').click()
      const picker = p.locator('[data-test=channel-picker]')
      await picker.getByText('输入 1.5/K · 输出 4.2/K').waitFor()
      await picker.getByText('已禁用').waitFor()
      await picker.getByText('已选 2/3').waitFor()
      await screenshot(p, 'task-dialog-channels')
      await picker.getByRole('button', { name: '取消全选' }).click()
      await picker.locator('[data-test=channel-confirm]').click()
      await message(p, '请至少选择一个通道')
      await picker.getByRole('button', { name: '全选' }).click()
      await picker.locator('[data-test=channel-confirm]').click()

      // The second model has only disabled channels.
      await dialog(p).locator('[data-test=model-select]').click()
      await p.locator('.n-base-select-option').getByText('停用通道的模型').click()
      await dialog(p).locator('[data-test=channel-button]').getByText('（0/2）').waitFor()

      await dialog(p).locator('[data-test=task-confirm]').click()
      await p.getByText('是否不打开原字幕模糊？不打开时会导致原字幕和解说字幕同时出现。').waitFor()
      await screenshot(p, 'task-dialog-blur-question')
      await p.locator('.n-dialog').getByRole('button', { name: '确认' }).click()

      await message(p, '视频 2 添加失败: 余额不足')
      await message(p, '成功提交 2 个视频')
      await message(p, '失败 1 个视频')
      await dialog(p).waitFor({ state: 'hidden' })
      const sent = service.requestsTo('/aigc/narrate/addtask').map((r) => r.body)
      assert.deepEqual(sent.map((b) => b.videoid), [1, 2, 3])
      for (const body of sent) {
        assert.equal(body.modelid, 2)
        assert.equal(body.channel, null)
        assert.deepEqual(body.reference, [])
        assert.equal(JSON.parse(body.subtitle).blur, 0)
        assert.equal(JSON.parse(body.voicedeploy).voicerate, 1.1)
      }
      assert.equal(service.requestsTo('/aigc/material/detail').length, 0)
    })
  })

  test('one 45 s material: target 45, 50 refused; plan 3 hides voice and blur and never asks', { timeout: TEST_MS }, async () => {
    await run({ materials: [parsed(2, '第二集')], duration: 45 }, async ({ p, service }) => {
      service.answer('/aigc/narrate/addtask', ok())
      await openFor(p, 0)
      const duration = dialog(p).locator('[data-test=duration] input')
      await dialog(p).getByText('原片：0分45秒').waitFor()
      assert.equal(await duration.inputValue(), '45')

      await duration.fill('50')
      await duration.blur()
      await dialog(p).locator('[data-test=blur-switch]').click()
      await dialog(p).locator('[data-test=task-confirm]').click()
      await message(p, '目标时长不能超过原素材时长')
      assert.equal(service.requestsTo('/aigc/narrate/addtask').length, 0)
      // The whole dialog fits the minimum window and the message hides none of its buttons.
      for (const name of ['取消', '确定']) await assertInReach(dialog(p).getByRole('button', { name }), name)
      await duration.fill('40')
      await duration.blur()

      await dialog(p).locator('[data-test=plan]').getByText('解说原声').click()
      await dialog(p).locator('[data-test=style-presets]').getByText('原声数量').waitFor()
      await screenshot(p, 'task-dialog-plan1')

      // Reference chooser: a material, then its finished tasks.
      await dialog(p).locator('[data-test=reference-open]').click()
      await p.locator('[data-test=reference-material-2]').click()
      await p.locator('[data-test=reference-task-31]').waitFor()
      assert.equal(await p.locator('[data-test=reference-task-32]').count(), 0)
      await p.locator('[data-test=reference-task-33]').click()
      await p.locator('[data-test=reference-task-33].n-checkbox--checked').waitFor()
      await screenshot(p, 'task-dialog-references')
      await p.locator('[data-test=reference-confirm]').click()
      await message(p, '已选择 1 个参考任务')

      await dialog(p).locator('[data-test=plan]').getByText('字幕解说').click()
      assert.equal(await dialog(p).locator('[data-test=voice-settings]').count(), 0)
      assert.equal(await dialog(p).locator('[data-test=blur-settings]').count(), 0)
      await screenshot(p, 'task-dialog-plan3')
      await dialog(p).locator('[data-test=task-confirm]').click()
      await message(p, '成功提交 1 个视频')
      assert.equal(await p.getByText('确认提交').count(), 0)
      const [body] = service.requestsTo('/aigc/narrate/addtask').map((r) => r.body)
      assert.equal(body.plan, 3)
      assert.equal(body.duration, 40)
      assert.equal(body.videoid, 2)
      assert.deepEqual(body.reference, [33])
      assert.deepEqual(service.requestsTo('/aigc/material/detail').map((r) => r.body), [{ id: 2, simple: true }])
    })
  })

  test('presets saved twice under one name, loaded after a reload, deleted', { timeout: TEST_MS }, async () => {
    await run({ materials: [parsed(1, '第一集')] }, async ({ app, p }) => {
      await openFor(p, 0)
      await dialog(p).locator('[data-test=style-presets]').getByText('英文解说').click()
      for (let i = 0; i < 2; i++) {
        await dialog(p).locator('[data-test=preset-save]').click()
        await p.locator('[data-test=preset-name-save]').click()
        await message(p, '请输入配置名称')
        await p.locator('[data-test=preset-name] input').fill('英文配置')
        await p.locator('[data-test=preset-name-save]').click()
        await message(p, '配置保存成功')
        await p.locator('[data-test=preset-name]').waitFor({ state: 'hidden' })
      }
      const stored = JSON.parse(await fs.readFile(path.join(app.cwd, 'ql', 'clip_configs.json'), 'utf8'))
      assert.equal(stored.configs.length, 2)
      assert.deepEqual(stored.configs.map((c) => c.name), ['英文配置', '英文配置'])
      assert.equal(stored.configs[0].param.describe, '使用英文输出解说内容')
      assert.ok(stored.configs[0].id > stored.configs[1].id)

      await p.reload()
      await p.getByText('素材中心').waitFor()
      await openFor(p, 0)
      assert.equal(await dialog(p).locator('textarea').first().inputValue(), '')
      await dialog(p).locator('[data-test=preset-select]').click()
      await p.locator('.preset-option').nth(1).waitFor()
      await screenshot(p, 'task-dialog-presets')
      await p.locator('.preset-option .n-base-select-option').first().click()
      await message(p, '配置加载成功')
      assert.equal(await dialog(p).locator('textarea').first().inputValue(), '使用英文输出解说内容')

      await dialog(p).locator('[data-test=preset-select]').click()
      await p.locator(`[data-test=preset-delete-${stored.configs[0].id}]`).click()
      await p.getByText('确定要删除该配置吗？').waitFor()
      await p.locator('.n-dialog').getByRole('button', { name: '删除' }).click()
      await message(p, '配置已删除')
      const left = JSON.parse(await fs.readFile(path.join(app.cwd, 'ql', 'clip_configs.json'), 'utf8'))
      assert.deepEqual(left.configs.map((c) => c.id), [stored.configs[1].id])
    })
  })

  test('choosers: voices with a demo, subtitle styles and a font fetched into the fonts folder', { timeout: TEST_MS }, async () => {
    const fonts = await startFontServer()
    const folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-demo-'))
    const demo = path.join(folder, 'demo.wav')
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=5', demo])
    try {
      await run({ materials: [parsed(1, '第一集')], fontUrl: fonts.url, demo }, async ({ app, p, service }) => {
        service.answer('/aigc/narrate/addtask', ok())
        await openFor(p, 0)
        // The chosen voice's demo plays from the compact view, whose mark then reads stop.
        const voice = dialog(p).locator('[data-test=library-voice]')
        await voice.getByRole('button', { name: '播放' }).click()
        await voice.getByRole('button', { name: '停止' }).waitFor()
        await voice.getByRole('button', { name: '停止' }).click()
        await voice.getByRole('button', { name: '播放' }).waitFor()
        await voice.getByText('音色1').click()
        await p.getByText('音色选择').waitFor()
        await screenshot(p, 'task-dialog-voices')
        await p.locator('[data-test=voice-option]').filter({ hasText: '音色3' }).getByRole('button', { name: '选择' }).click()
        await dialog(p).locator('[data-test=library-voice]').getByText('音色3').waitFor()

        await dialog(p).locator('[data-test=style-open]').click()
        await p.locator('[data-test=style-grid] button').nth(3).waitFor()
        await screenshot(p, 'task-dialog-styles')
        await p.locator('[data-test=style-grid] button').nth(2).click()

        await dialog(p).locator('[data-test=font-open]').click()
        await p.getByText('无编号字体').click()
        await message(p, '请选择正确的字体!')
        await screenshot(p, 'task-dialog-fonts')
        await p.getByText('下载不到的字体').click()
        await message(p, '字体安装失败: 下载字体文件失败: 下载失败，状态码：404')
        await p.getByText('测试黑体').click()
        await p.locator('[data-test=font-grid]').waitFor({ state: 'hidden' })
        assert.equal(await fs.readFile(path.join(app.cwd, 'fonts', 'Test.ttf'), 'utf8'), 'not really a font, but bytes to keep')

        await dialog(p).locator('[data-test=blur-switch]').click()
        await dialog(p).locator('[data-test=task-confirm]').click()
        await message(p, '成功提交 1 个视频')
        const [body] = service.requestsTo('/aigc/narrate/addtask').map((r) => r.body)
        assert.equal(body.voiceid, 113)
        assert.equal(body.voicept, 5)
        assert.deepEqual(JSON.parse(body.subtitle), {
          ...JSON.parse(body.subtitle),
          color: '#ffffff',
          stroke_color: null,
          stroke_width: 0,
          bg_color: '#000000',
          font: 'Test Sans',
          fontname: '测试黑体',
          blur: 1,
        })
        assert.equal(body.channel, '[11,13]')
      })
    } finally {
      await fonts.close()
      await fs.rm(folder, { recursive: true, force: true })
    }
  })

  test('subtitle position and blur band picked on a real key frame', { timeout: TEST_MS }, async () => {
    const folder = await fs.mkdtemp(path.join(os.tmpdir(), 'zentacut-frames-'))
    const video = path.join(folder, 'film.mp4')
    makeVideo(video)
    try {
      await run({ materials: [{ id: 5, path: video, remarks: '测试片', parsestatus: 2 }], duration: 2 }, async ({ p, service }) => {
        service.answer('/aigc/narrate/addtask', ok())
        await openFor(p, 0)
        await dialog(p).locator('[data-test=position]').getByText('自定义').click()
        const frame = p.locator('[data-test=position-frame] img')
        await p.waitForFunction(() => {
          const img = document.querySelector('[data-test=position-frame] img')
          return img instanceof HTMLImageElement && img.complete && img.naturalWidth === 640
        })
        const sample = p.locator('[data-test=position-sample]')
        await sample.waitFor()
        const box = await frame.boundingBox()
        let at = await sample.boundingBox()
        assert.ok(Math.abs((at.y - box.y) / box.height - 0.65) < 0.01, 'a new custom position starts at 65 %')
        await screenshot(p, 'task-dialog-position')
        // Drag the sample up to a fifth of the frame.
        await p.mouse.move(at.x + at.width / 2, at.y + 5)
        await p.mouse.down()
        await p.mouse.move(at.x + at.width / 2, box.y + box.height * 0.2 + 5, { steps: 8 })
        await p.mouse.up()
        const picked = Number(await p.locator('[data-test=position-input] input').inputValue())
        assert.ok(Math.abs(picked - 20) < 1, `picked ${picked}`)
        at = await sample.boundingBox()
        assert.ok(Math.abs((at.y - box.y) / box.height * 100 - picked) < 1)
        await p.locator('[data-test=position-save]').click()
        await dialog(p).getByText(`Y轴: ${picked}%`).waitFor()

        await dialog(p).locator('[data-test=blur-switch]').click()
        await dialog(p).locator('[data-test=blur-open]').click()
        await p.locator('[data-test=blur-save]').click()
        await message(p, '请先选择模糊区域')
        const canvas = p.locator('[data-test=blur-frame]')
        await p.waitForFunction(() => {
          const img = document.querySelector('[data-test=blur-frame] img')
          return img instanceof HTMLImageElement && img.complete && img.naturalWidth === 640
        })
        const area = await canvas.boundingBox()
        // Too small a rectangle is discarded; then a band from 80 % to 90 %.
        await p.mouse.move(area.x + 50, area.y + area.height * 0.5)
        await p.mouse.down()
        await p.mouse.move(area.x + 55, area.y + area.height * 0.5 + 40, { steps: 3 })
        await p.mouse.up()
        await p.locator('[data-test=blur-values]').getByText('顶边: 0% | 高度: 0%').waitFor()
        await p.mouse.move(area.x + 40, area.y + area.height * 0.8)
        await p.mouse.down()
        await p.mouse.move(area.x + area.width - 40, area.y + area.height * 0.9, { steps: 6 })
        await p.mouse.up()
        await p.locator('[data-test=blur-values]').getByText('顶边: 80% | 高度: 10%').waitFor()
        await screenshot(p, 'task-dialog-blur-band')
        await p.locator('[data-test=blur-save]').click()
        await dialog(p).getByText('顶边: 80% | 高度: 10%').waitFor()

        await dialog(p).locator('[data-test=task-confirm]').click()
        await message(p, '成功提交 1 个视频')
        const [body] = service.requestsTo('/aigc/narrate/addtask').map((r) => r.body)
        assert.equal(body.duration, 2)
        assert.deepEqual(
          (({ position, positionY, blur, blurtop, blurheight }) => ({ position, positionY, blur, blurtop, blurheight }))(JSON.parse(body.subtitle)),
          { position: 'customize', positionY: picked, blur: 1, blurtop: 80, blurheight: 10 },
        )
      })
    } finally {
      await fs.rm(folder, { recursive: true, force: true })
    }
  })
})
