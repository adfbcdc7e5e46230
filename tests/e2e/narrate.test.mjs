// The start page "影视解说" against a scripted stand-in service: the material
// centre, the new material dialog, the clip list and one material's task list,
// including the service's refusals and failed backend calls.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import path from 'node:path'
import { describe, test } from 'node:test'
import { assertInReach, emitEvent, holdBridgeCalls, screenshot, TEST_MS } from './support/app.mjs'
import { shareStandinApp } from './support/standin.mjs'

/** A two-second test video at `file`. */
function makeVideo(file) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-t', '2',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', file,
  ])
}

const ok = (extra = {}) => ({ status: 2, msg: '操作成功', ...extra })
const page = (list, body) => list.slice((body.page - 1) * body.size, body.page * body.size)

/**
 * Materials, classes and tasks kept by the stand-in the way the service
 * would keep them; each test scripts refusals on top.
 */
function catalogue(service, state) {
  state.materials ??= []
  state.tasks ??= []
  state.classes ??= []
  state.nextId ??= 1000
  service.answer('/aigc/material/list', (body) => {
    const list = state.materials.filter(
      (m) => (!body.keyword || (m.remarks ?? '').includes(body.keyword)) && (!body.classid || m.classid === body.classid),
    )
    return ok({ list: page(list, body), total: list.length })
  })
  service.answer('/aigc/material/classlist', () => ok({ list: state.classes }))
  service.answer('/aigc/material/add', (body) => {
    if (state.materials.some((m) => m.path === body.path)) return { status: 1, msg: '该视频已存在' }
    const id = state.nextId++
    state.materials.unshift({ id, path: body.path, remarks: body.remarks, classid: body.classid, parsestatus: 0 })
    return ok({ data: { id } })
  })
  service.answer('/aigc/material/delete', (body) => {
    state.materials = state.materials.filter((m) => m.id !== body.id)
    return ok({ msg: '删除成功' })
  })
  service.answer('/aigc/material/clearall', () => {
    state.materials = []
    state.tasks = []
    return ok()
  })
  service.answer('/aigc/material/addclass', (body) => {
    if (body.id) state.classes.find((c) => c.id === body.id).name = body.name
    else state.classes.push({ id: state.nextId++, name: body.name })
    return ok({ msg: '保存成功' })
  })
  service.answer('/aigc/narrate/tasklist', (body) => {
    const list = state.tasks.filter(
      (t) => (body.videoid === undefined || t.videoid === body.videoid) && (!body.status || t.status === body.status),
    )
    return ok({ list: page(list, body), total: list.length })
  })
  service.answer('/aigc/narrate/stoptask', () => ok({ msg: '已发送停止指令' }))
  service.answer('/aigc/narrate/reclip', () => ok({ msg: '已重新提交剪辑' }))
  service.answer('/aigc/narrate/deltask', (body) => {
    state.tasks = state.tasks.filter((t) => t.id !== body.id)
    return ok({ msg: '删除任务成功' })
  })
  return state
}

function materialsNamed(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    path: `/films/第${i + 1}集.mp4`,
    remarks: i % 3 === 0 ? '' : `素材${i + 1}`,
    parsestatus: i % 5,
  }))
}

const message = (p, text) => p.locator('.n-message').getByText(text).first().waitFor()
const cards = (p) => p.locator('.material-card')
const taskCards = (p) => p.locator('.task-card')

// One application and one stand-in serve every test of the file; each test
// gives the stand-in a catalogue of its own and loads the page afresh.
describe('narration page', () => {
  const standin = shareStandinApp()
  const run = (seed, body) =>
    standin.run((service) => catalogue(service, seed), ({ prepared, ...rest }) => body({ ...rest, state: prepared }))

  test('material centre with 0, 3 and 12 materials, paging, filters and selection', { timeout: TEST_MS }, async () => {
    await run({ classes: [{ id: 5, name: '短剧' }] }, async ({ p, state, service }) => {
      await p.getByText('没有更多了,请先添加视频').waitFor()
      await screenshot(p, 'narrate-materials-0')

      state.materials = materialsNamed(3)
      await p.getByRole('button', { name: '搜索' }).first().click()
      await cards(p).nth(2).waitFor()
      assert.deepEqual(await cards(p).locator('.name').allTextContents(), ['第1集.mp4', '素材2', '素材3'])
      assert.deepEqual(await cards(p).locator('.n-tag').allTextContents(), ['未解析', '解析中', '已解析'])
      // "解析" only for materials neither parsing nor parsed; "处理中" while parsing.
      assert.equal(await cards(p).nth(0).getByRole('button', { name: '解析' }).count(), 1)
      assert.equal(await cards(p).nth(2).getByRole('button', { name: '解析' }).count(), 0)
      assert.equal(await cards(p).nth(1).getByText('处理中').count(), 1)
      await screenshot(p, 'narrate-materials-3')

      state.materials = materialsNamed(12)
      await p.getByRole('button', { name: '搜索' }).first().click()
      await cards(p).nth(9).waitFor()
      assert.equal(await cards(p).count(), 10)
      await screenshot(p, 'narrate-materials-12')
      // The selection belongs to the page shown: another page starts with none,
      // so batch actions never reach materials out of sight.
      await p.getByRole('button', { name: '全选' }).click()
      await message(p, '已选中 10 个视频')
      await p.getByRole('button', { name: '批量解析(10)' }).waitFor()
      await p.locator('.n-pagination-item').getByText('2', { exact: true }).click()
      await p.waitForFunction(() => document.querySelectorAll('.material-card').length === 2)
      const listed = service.requestsTo('/aigc/material/list').at(-1).body
      assert.deepEqual({ page: listed.page, size: listed.size, type: listed.type }, { page: 2, size: 10, type: 1 })
      assert.equal(await p.getByRole('button', { name: /批量解析|批量解说/ }).count(), 0)
      assert.equal(await p.getByRole('button', { name: '删除', exact: true }).count(), 0)
      await cards(p).nth(0).locator('.n-checkbox').click()
      await p.getByRole('button', { name: '批量解说(1)' }).waitFor()

      // Searching resets to page 1 and sends the keyword.
      await p.getByPlaceholder('视频备注').fill('素材1')
      await p.getByPlaceholder('视频备注').press('Enter')
      // "素材11" and "素材12"
      await p.waitForFunction(() => document.querySelectorAll('.material-card').length === 2)
      assert.deepEqual(
        (({ page: n, keyword }) => ({ page: n, keyword }))(service.requestsTo('/aigc/material/list').at(-1).body),
        { page: 1, keyword: '素材1' },
      )
      assert.equal(await p.getByRole('button', { name: /批量解说/ }).count(), 0, 'a search clears the selection')

      // Select all, then again to clear; the batch buttons follow the selection.
      await p.getByRole('button', { name: '全选' }).click()
      await message(p, '已选中 2 个视频')
      await p.getByRole('button', { name: '批量解析(2)' }).waitFor()
      await screenshot(p, 'narrate-materials-selected')
      await p.getByRole('button', { name: '全选' }).click()
      await message(p, '已取消全选')
      assert.equal(await p.getByRole('button', { name: /批量解析/ }).count(), 0)

      // "剪辑" on a material that is not parsed.
      await cards(p).nth(0).getByRole('button', { name: '剪辑' }).click()
      await message(p, '请先解析视频')
    })
  })

  test('a material being submitted shows its progress, the waiting ones their place', { timeout: TEST_MS }, async () => {
    await run({}, async ({ app, p, state }) => {
      const film = path.join(app.cwd, '长片.mp4')
      makeVideo(film)
      state.materials = [
        { id: 1, path: film, remarks: '长片：第一部', parsestatus: 0 },
        { id: 2, path: '/films/第二部.mp4', remarks: '第二部', parsestatus: 0 },
        { id: 3, path: '/films/第三部.mp4', remarks: '', parsestatus: 3 },
      ]
      await p.getByRole('button', { name: '搜索' }).first().click()
      await cards(p).nth(2).waitFor()
      // The first submission stays in the backend until the test lets it go.
      const held = await holdBridgeCalls(p, 'core.Core.ParseVideo')
      await p.getByRole('button', { name: '全选' }).click()
      await p.getByRole('button', { name: '批量解析(3)' }).click()
      await message(p, '已将 3 个视频加入解析队列')
      await held.arrived
      await cards(p).nth(1).getByText('排队中 · 第 1 位').waitFor()
      await cards(p).nth(2).getByText('排队中 · 第 2 位').waitFor()

      const strip = cards(p).nth(0).locator('.strip')
      const report = (msg, progress) => emitEvent(app, 'parseVideo', { id: 1, status: 1, msg, progress })
      await report('视频分析中', { percent: 42.7, stage: 'picture', index: 2, count: 3 })
      await strip.getByText('压缩画面 2/3').waitFor()
      await strip.getByText('42%').waitFor()
      await strip.getByText('正在估算剩余时间').waitFor()
      await report('视频分析中', { percent: 61.3, stage: 'picture', index: 2, count: 3, left: 94 })
      await strip.getByText('剩余约 1分34秒').waitFor()
      await assertInReach(strip, 'the progress strip')
      await screenshot(p, 'narrate-submission-progress')

      await report('上传视频文件中', { percent: 81.4, stage: 'upload', index: 1, count: 4, left: 75 })
      await strip.getByText('上传文件 1/4').waitFor()
      await strip.getByText('剩余约 1分15秒').waitFor()
      assert.equal(await strip.getAttribute('aria-valuenow'), '81')
      // An event with only the three fields of the record leaves the bar as it is.
      await emitEvent(app, 'parseVideo', { id: 1, status: 1, msg: '上传音频文件中' })
      await strip.getByText('上传文件 1/4').waitFor()

      // The end of the submission takes the bar away.
      await emitEvent(app, 'parseVideo', { id: 1, status: 2, msg: '上传成功' })
      await cards(p).nth(0).locator('.n-tag').getByText('解析中').waitFor()
      assert.equal(await cards(p).nth(0).locator('.strip').count(), 0)
      // The held call goes on to the backend, whose stand-in materials then fail one by one.
      await held.release()
      await message(p, '队列全部提交完成')
      assert.equal(await p.locator('.strip').count(), 0)
    })
  })

  test('new material dialog: duplicates, refusals and the "#" rule', { timeout: TEST_MS }, async () => {
    await run({ materials: [] }, async ({ app, p, state, service }) => {
      const videos = path.join(app.home, 'videos')
      await fs.mkdir(videos, { recursive: true })
      for (const name of ['a.mp4', 'b.mp4', 'c.mp4', 'bad#1.mp4']) await fs.writeFile(path.join(videos, name), '')
      state.materials = [{ id: 1, path: path.join(videos, 'b.mp4'), remarks: '', parsestatus: 0 }]

      async function choose(names) {
        await p.getByRole('button', { name: '选择视频' }).click()
        const chooser = p.locator('.n-modal').filter({ has: p.getByRole('button', { name: '上一级' }) })
        await chooser.getByText('videos', { exact: true }).click()
        for (const name of names) await chooser.getByText(name, { exact: true }).click()
        await chooser.getByRole('button', { name: '确定' }).click()
      }

      await p.getByRole('button', { name: '新增视频' }).click()
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '请先选择视频文件')
      await choose(['bad#1.mp4'])
      await message(p, '路径包含非法字符，请去掉#后重试')

      await choose(['a.mp4', 'b.mp4', 'c.mp4'])
      await p.locator('.paths li').nth(2).waitFor()
      await p.getByPlaceholder('视频备注（选填）').fill('第一批')
      await screenshot(p, 'narrate-add-dialog')
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '部分视频已存在，已跳过')
      await message(p, '操作成功')
      const adds = service.requestsTo('/aigc/material/add').map((r) => r.body)
      assert.deepEqual(
        adds.map((b) => path.basename(b.path)),
        ['a.mp4', 'b.mp4', 'c.mp4'],
      )
      assert.deepEqual(
        (({ remarks, type, parsetype, classid }) => ({ remarks, type, parsetype, classid }))(adds[0]),
        { remarks: '第一批', type: 1, parsetype: 1, classid: 0 },
      )
      await p.waitForFunction(() => document.querySelectorAll('.material-card').length === 3)

      // One existing path: nothing added.
      await p.getByRole('button', { name: '新增视频' }).click()
      await choose(['a.mp4'])
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '该视频已存在')

      // The service refuses for another reason: the loop stops with its msg.
      service.answer('/aigc/material/add', { status: 1, msg: '素材数量已达上限' })
      await p.getByRole('button', { name: '新增视频' }).click()
      await choose(['c.mp4'])
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '添加失败：素材数量已达上限')
      assert.equal(state.materials.length, 3, 'nothing lost or added')

      // The parse mode and auto-parse switch are remembered.
      await p.getByRole('button', { name: '新增视频' }).click()
      await p.getByText('快速解析').click()
      const stored = await p.evaluate(() => localStorage.getItem('narrate_parse_type'))
      assert.equal(stored, '2')
      await p.getByRole('button', { name: '取 消' }).click()
    })
  })

  test('merging two videos makes the merged file the one to add', { timeout: TEST_MS }, async () => {
    await run({}, async ({ app, p, service }) => {
      const videos = path.join(app.home, 'videos')
      await fs.mkdir(videos, { recursive: true })
      makeVideo(path.join(videos, 'p1.mp4'))
      makeVideo(path.join(videos, 'p2.mp4'))
      await p.getByRole('button', { name: '新增视频' }).click()
      await p.getByRole('button', { name: '合并视频' }).click()
      const chooser = p.locator('.n-modal').filter({ has: p.getByRole('button', { name: '上一级' }) })
      await chooser.getByText('videos', { exact: true }).click()
      await chooser.getByText('p1.mp4', { exact: true }).click()
      await chooser.getByRole('button', { name: '确定' }).click()
      await message(p, '请至少选择2个视频文件进行合并')

      // The dialog is closed while the merge runs; the merged file is the
      // chosen one when it opens again.
      const merging = await holdBridgeCalls(p, 'core.Core.MergeVideos')
      await p.getByRole('button', { name: '合并视频' }).click()
      await chooser.getByText('videos', { exact: true }).click()
      await chooser.getByText('p1.mp4', { exact: true }).click()
      await chooser.getByText('p2.mp4', { exact: true }).click()
      await chooser.getByRole('button', { name: '确定' }).click()
      await merging.arrived
      await p.getByRole('button', { name: '合并中...' }).waitFor()
      await p.getByRole('button', { name: '取 消' }).click()
      await p.getByText('视频请先去除片头片尾，以获得最佳剪辑效果').waitFor({ state: 'hidden' })
      await merging.release()
      await message(p, '视频合并成功')
      await p.getByRole('button', { name: '新增视频' }).click()
      await p.locator('.paths li').first().waitFor()
      const merged = await p.locator('.paths li').allTextContents()
      assert.equal(merged.length, 1)
      await fs.access(merged[0])
      await screenshot(p, 'narrate-add-merged')
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '操作成功')
      assert.equal(service.requestsTo('/aigc/material/add').at(-1).body.path, merged[0])
    })
  })

  test('dropped files: only videos, never a "#" path', { timeout: TEST_MS }, async () => {
    await run({ materials: [] }, async ({ p, service }) => {
      await p.getByText('没有更多了,请先添加视频').waitFor()
      /** Drops files as the file manager does: their addresses in "text/uri-list". */
      const drop = (paths) =>
        p.evaluate((paths) => {
          const data = new DataTransfer()
          for (const file of paths) data.items.add(new File([''], file.slice(file.lastIndexOf('/') + 1)))
          const uri = (file) => `file://${file.split('/').map(encodeURIComponent).join('/')}`
          data.setData('text/uri-list', paths.map(uri).join('\r\n'))
          const target = document.querySelector('.centre')
          for (const type of ['dragenter', 'dragover', 'drop']) {
            target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }))
          }
        }, paths)
      const dialog = p.locator('.n-modal').filter({ hasText: '视频请先去除片头片尾' })

      await drop(['/films/notes.txt', '/films/song.mp3'])
      await message(p, '没有可添加的本地视频文件，请使用“选择视频”')
      await drop(['/films/第1集.mp4', '/films/第#2集.mp4'])
      await message(p, '路径包含非法字符，请去掉#后重试')
      assert.equal(await dialog.count(), 0, 'a refused drop opens nothing')

      await drop(['/films/第1集.mp4', '/films/notes.txt', '/films/第2集.MKV'])
      await message(p, '已忽略 1 个非视频文件')
      await dialog.waitFor()
      assert.deepEqual(await dialog.locator('.paths li').allTextContents(), ['/films/第1集.mp4', '/films/第2集.MKV'])
      await dialog.getByRole('button', { name: '确 定' }).click()
      await message(p, '操作成功')
      assert.deepEqual(
        service.requestsTo('/aigc/material/add').map((r) => r.body.path),
        ['/films/第1集.mp4', '/films/第2集.MKV'],
      )
    })
  })

  test('deletion, clearing and classes, with refusals', { timeout: TEST_MS }, async () => {
    await run({ materials: materialsNamed(4), classes: [{ id: 5, name: '短剧' }] }, async ({ p, state, service }) => {
      await cards(p).nth(3).waitFor()
      // A refused delete keeps the material.
      service.answer('/aigc/material/delete', { status: 1, msg: '素材正在使用中' })
      await cards(p).nth(0).getByRole('button', { name: '移除' }).click()
      await p.getByText('是否确认移除该素材?(对原文件无影响)').waitFor()
      await p.getByRole('button', { name: '确定' }).click()
      await message(p, '素材正在使用中')
      assert.equal(await cards(p).count(), 4)

      // Batch delete counts successes and failures.
      service.answer('/aigc/material/delete', (body) => {
        if (body.id === 2) return { status: 1, msg: 'no' }
        state.materials = state.materials.filter((m) => m.id !== body.id)
        return ok()
      })
      await cards(p).nth(0).locator('.n-checkbox').click()
      await cards(p).nth(1).locator('.n-checkbox').click()
      await cards(p).nth(2).locator('.n-checkbox').click()
      await p.getByRole('button', { name: '删除', exact: true }).click()
      await p.getByText('确定要删除选中的 3 个视频吗?（对原文件无影响）').waitFor()
      await screenshot(p, 'narrate-batch-delete')
      await p.getByRole('button', { name: '确定' }).click()
      await message(p, '成功删除 2 个视频')
      await message(p, '删除 1 个视频失败')
      await p.waitForFunction(() => document.querySelectorAll('.material-card').length === 2)

      // Classes: add one, refuse one, manage.
      await p.getByRole('button', { name: '新增分类' }).click()
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '请输入分类名称')
      await p.getByPlaceholder('请输入分类名称').fill('电影')
      await screenshot(p, 'narrate-class-dialog')
      await p.getByRole('button', { name: '确 定' }).click()
      await message(p, '保存成功')
      assert.deepEqual(service.requestsTo('/aigc/material/addclass').at(-1).body, { id: null, name: '电影' })
      await p.getByRole('button', { name: '分类管理' }).click()
      await p.locator('.n-data-table').getByText('电影').waitFor()
      await screenshot(p, 'narrate-class-manager')
      await p.keyboard.press('Escape')

      // Clear all: refused, then done.
      service.answer('/aigc/material/clearall', { status: 1, msg: '' })
      await p.getByRole('button', { name: '一键清空' }).click()
      await p.getByText('确定要清空所有素材、任务和分镜吗？此操作不可恢复！').waitFor()
      await screenshot(p, 'narrate-clear-all')
      await p.getByRole('button', { name: '确定清空' }).click()
      await message(p, '清空失败')
      catalogue(service, state)
      await p.getByRole('button', { name: '一键清空' }).click()
      await p.getByRole('button', { name: '确定清空' }).click()
      await message(p, '清空成功')
      await p.getByText('没有更多了,请先添加视频').waitFor()
    })
  })

  test('clip list: every status, events, stop, reset, copy and delete', { timeout: 2 * TEST_MS }, async () => {
    const statuses = ['INIT', 'GENING', 'GENOK', 'VOICEOK', 'CLIP', 'EDITING', 'COMPOUND', 'SUCCESS', 'FAIL']
    const longFailure =
      '合成语音失败: 第3个分镜的解说语音生成失败，服务返回：语音合成服务暂时不可用，请稍后重试；如果多次失败，请检查解说文案中是否含有无法朗读的特殊符号，或更换音色后重新剪辑'
    const running = '正在合成第 3 个分镜的解说语音，共 12 个分镜，请耐心等待'
    /** Whether a card's message is cut short: its text runs beyond its box. */
    const cutShort = (locator) => locator.evaluate((e) => e.scrollHeight > e.clientHeight + 1)
    await run({}, async ({ app, p, state, service }) => {
      const output = path.join(app.cwd, 'output')
      await fs.mkdir(output, { recursive: true })
      const finished = path.join(output, '成片.mp4')
      makeVideo(finished)
      state.tasks = statuses.map((status, i) => ({
        id: i + 1,
        status,
        message: status === 'FAIL' ? longFailure : `状态 ${status}`,
        path: status === 'SUCCESS' ? finished : '',
        plan: 2,
        target: status === 'GENOK' ? 2 : 1,
        videoid: 1,
        video: { id: 1, path: '/films/a.mp4', remarks: i === 0 ? '' : `任务${i + 1}` },
      }))
      await p.locator('.n-tabs-tab').getByText('剪辑列表').click()
      await taskCards(p).nth(8).waitFor()
      await p.getByText('正在剪辑任务数：0').waitFor()
      const card = (id) => taskCards(p).nth(id - 1)
      assert.equal(await card(1).getByText('剪辑视频').count(), 1, 'the header without remarks')
      assert.equal(await card(8).locator('video').count(), 1)
      assert.equal(await card(3).getByRole('button', { name: '编辑分镜' }).count(), 1)
      assert.equal(await card(9).locator('.n-progress').count(), 0)
      for (const [id, stop] of [[1, true], [3, false], [6, true], [8, false], [9, false]]) {
        assert.equal(await card(id).getByRole('button', { name: '停止任务' }).count(), stop ? 1 : 0, `stop on ${id}`)
      }
      assert.equal(await card(8).getByRole('button', { name: '文件' }).count(), 1)
      assert.equal(await card(9).getByRole('button', { name: '重置' }).count(), 1)
      // The finished video plays through the local file server.
      await p.waitForFunction(() => {
        const video = document.querySelectorAll('.task-card')[7]?.querySelector('video')
        return video && video.readyState >= 1 && video.duration > 1.5
      })
      // Its card shows how long it is.
      await card(8).locator('[data-test=video-length]').getByText('0:02', { exact: true }).waitFor()
      await screenshot(p, 'narrate-clips-statuses')

      // A pushed change moves the ring.
      await emitEvent(app, 'changeNarrateTask', { id: 5, videoid: 1, status: 'COMPOUND', message: '合成视频中' })
      await card(5).getByText('合成视频中').waitFor()
      assert.equal(await card(5).locator('.n-progress').getByText('80%').count(), 1)
      // Speech is reported as "VOICEOK" (30 %) after "CLIP" (40 %): the ring stays.
      await emitEvent(app, 'changeNarrateTask', { id: 5, videoid: 1, status: 'VOICEOK', message: running })
      await card(5).getByText(running).waitFor()
      assert.equal(await card(5).locator('.n-progress').getByText('80%').count(), 1)

      // Long texts end in an ellipsis and show whole on pointing or focus.
      const failure = card(9).locator('[data-test=task-message]')
      const progress = card(5).locator('[data-test=task-message]')
      assert.equal(await cutShort(failure), true, 'the long failure reason is cut on the card')
      assert.equal(await cutShort(progress), true, 'the running message is cut on the card')
      const whole = (text) => p.locator('[data-test=task-message-whole]').filter({ hasText: text })
      // A text that fits shows nothing more.
      const fits = card(1).locator('[data-test=task-message]')
      assert.equal(await cutShort(fits), false, 'a short message fits')
      await fits.focus()
      await p.waitForTimeout(300)
      assert.equal(await p.locator('[data-test=task-message-whole]').count(), 0, 'a fitting text opened its whole')
      await fits.blur()
      await failure.hover()
      await whole(longFailure).waitFor()
      assert.equal(await whole(longFailure).innerText(), longFailure)
      await assertInReach(whole(longFailure), 'the whole failure reason')
      await screenshot(p, 'narrate-clips-long-failure')
      await p.mouse.move(0, 0)
      await whole(longFailure).waitFor({ state: 'detached' })
      await progress.focus()
      await whole(running).waitFor()
      await progress.blur()
      await whole(running).waitFor({ state: 'detached' })

      await card(1).getByRole('button', { name: '停止任务' }).click()
      await message(p, '已发送停止指令')
      assert.deepEqual(service.requestsTo('/aigc/narrate/stoptask').at(-1).body, { id: 1 })

      await card(8).getByRole('button', { name: '重置' }).click()
      await p.getByText('重新剪辑视频').waitFor()
      await screenshot(p, 'narrate-reclip-dialog')
      await p.locator('.n-modal').getByRole('button', { name: '确 定' }).click()
      await message(p, '已重新提交剪辑')
      assert.deepEqual(service.requestsTo('/aigc/narrate/reclip').at(-1).body, { id: 8, type: 3 })

      // The copy names itself while it runs, and makes the desktop folder this home lacks.
      const copying = await holdBridgeCalls(p, 'core.Core.CopyFileToDesktop')
      await card(8).getByRole('button', { name: '文件' }).click()
      await p.getByText('复制到桌面').click()
      await copying.arrived
      const busy = p.locator('.busy-dialog')
      await busy.getByText('正在复制中,请稍候...').waitFor()
      assert.equal(await busy.locator('.n-card-header').innerText(), '复制到桌面')
      await screenshot(p, 'narrate-copy-busy')
      await copying.release()
      await message(p, '复制成功')
      await fs.access(path.join(app.home, 'Desktop', '成片.mp4'))

      // A refused delete keeps the card and the file; an accepted one removes both.
      service.answer('/aigc/narrate/deltask', { status: 1, msg: '任务不存在' })
      await card(8).getByRole('button', { name: '删除' }).click()
      await p.getByText('是否确认删除该任务?').waitFor()
      await p.getByRole('button', { name: '确定' }).click()
      await message(p, '任务不存在')
      await fs.access(finished)
      catalogue(service, state)
      await card(8).getByRole('button', { name: '删除' }).click()
      await p.getByRole('button', { name: '确定' }).click()
      await message(p, '删除任务成功')
      await assert.rejects(fs.access(finished))

      // A finished task whose file is gone: the backend's error is shown.
      state.tasks.push({ id: 20, status: 'SUCCESS', message: '', path: path.join(output, 'gone.mp4'), plan: 2, target: 1, videoid: 1 })
      await p.getByRole('button', { name: '搜索' }).click()
      await taskCards(p).nth(8).waitFor()
      await taskCards(p).last().getByRole('button', { name: '文件' }).click()
      await p.getByText('复制到桌面').click()
      await message(p, '复制错误:')

      // Filtering by status resets to page 1 and sends the word.
      await p.locator('.n-base-selection').filter({ hasText: '请选择状态' }).click()
      await p.locator('.n-base-select-option').getByText('剪辑失败').click()
      await p.waitForFunction(() => document.querySelectorAll('.task-card').length === 1)
      const asked = service.requestsTo('/aigc/narrate/tasklist').at(-1).body
      assert.deepEqual(asked, { page: 1, size: 10, keyword: '', status: 'FAIL' })
    })
  })

  test("one material's task list: 8 per page, paging rules, events of its own material only", { timeout: TEST_MS }, async () => {
    await run({ materials: materialsNamed(2) }, async ({ app, p, state, service }) => {
      state.tasks = Array.from({ length: 9 }, (_, i) => ({
        id: i + 1,
        status: 'EDITING',
        message: '剪辑分镜中',
        path: '',
        plan: 2,
        target: 1,
        videoid: 1,
        video: { id: 1, path: '/films/第1集.mp4', remarks: '' },
      }))
      await cards(p).nth(0).getByRole('button', { name: '成片' }).click()
      const dialog = p.locator('.n-modal').filter({ hasText: '解说成片列表' })
      await dialog.locator('.task-card').nth(7).waitFor()
      assert.equal(await dialog.locator('.task-card').count(), 8)
      await screenshot(p, 'narrate-material-tasks')
      await dialog.locator('.n-pagination-item').getByText('2', { exact: true }).click()
      // Every task reads alike: the second page shows once the other cards are gone.
      await dialog.locator('.task-card').nth(1).waitFor({ state: 'detached' })
      assert.equal(await dialog.locator('.task-card').count(), 1)

      // Another material's event changes nothing; this material's does.
      await emitEvent(app, 'changeNarrateTask', { id: 9, videoid: 2, message: '别的素材' })
      await emitEvent(app, 'changeNarrateTask', { id: 9, videoid: 1, message: '合成视频中', status: 'COMPOUND' })
      await dialog.getByText('合成视频中').waitFor()
      assert.equal(await dialog.getByText('别的素材').count(), 0)

      // Deleting the only task of page 2 steps back to page 1.
      await dialog.locator('.task-card').first().getByRole('button', { name: '删除' }).click()
      await p.getByText('此操作将会把剪辑视频一起删除,是否继续?').waitFor()
      await p.getByRole('button', { name: '确定' }).click()
      await dialog.locator('.task-card').nth(7).waitFor()
      const pages = service.requestsTo('/aigc/narrate/tasklist').map((r) => r.body.page)
      assert.deepEqual(pages.slice(-2), [2, 1])
    })
  })
})
