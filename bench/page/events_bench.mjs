// Page events benchmark, run on demand (not in CI).
//
// The start page in Debian's headless Chromium at 1024 × 768, in one run of
// the application: the material centre with 10 cards, then the clip list with
// 10 running tasks, each measured for SECONDS without events and for SECONDS
// while the service pushes RATE "changeNarrateTask" messages a second (the
// real way: a WebSocket push to the application, relayed to the page through
// its event stream). Each change moves one of the ten tasks to the next
// status with a new message, so that every one changes what a card shows.
//
// Measured in the page: frames per second (requestAnimationFrame), the
// slowest frame and the 99th percentile of frame times, frames slower than
// 50 ms, and long tasks (PerformanceObserver "longtask": main-thread work of
// more than 50 ms) with their total time; from a Chromium trace, the CPU time
// of the page's main thread per second, the one figure a busy machine does
// not inflate (a task that waits for a core lasts long but costs no CPU).
// After the events the last pushed message must be on its card; the time it
// took to show is printed too.
//
// usage: node bench/page/events_bench.mjs [ZENTACUT_EXECUTABLE] [SECONDS] [RATE]
//        (defaults: build/zentacut, 30 s, 50 events a second)

import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import path from 'node:path'

const [exe = 'build/zentacut', seconds = '30', rate = '50'] = process.argv.slice(2)
const SECONDS = Number(seconds)
const RATE = Number(rate)
process.env.ZENTACUT_BIN = path.resolve(exe)
const { launchBrowser, openApp } = await import('../../tests/e2e/support/app.mjs')
const { SIGNED_IN, startStandin } = await import('../../tests/e2e/support/standin.mjs')

const STATUSES = [
  ['GENING', '生成分镜中'],
  ['VOICEOK', '合成语音完成'],
  ['CLIP', '开始剪辑'],
  ['EDITING', '剪辑分镜中'],
  ['COMPOUND', '合成视频中'],
]

/** Starts counting frames and long tasks in the page. */
function startMeasuring(page) {
  return page.evaluate(() => {
    const bench = { frames: [], longTasks: [], running: true }
    window.bench = bench
    bench.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) bench.longTasks.push(entry.duration)
    })
    bench.observer.observe({ type: 'longtask' })
    const tick = (time) => {
      bench.frames.push(time)
      if (bench.running) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
}

/** Stops counting; the figures of the stretch measured. */
function stopMeasuring(page) {
  return page.evaluate(() => {
    const bench = window.bench
    bench.running = false
    bench.observer.disconnect()
    const gaps = bench.frames.slice(1).map((time, i) => time - bench.frames[i])
    const sorted = [...gaps].sort((a, b) => a - b)
    const span = (bench.frames.at(-1) - bench.frames[0]) / 1000
    return {
      fps: gaps.length / span,
      p99: sorted[Math.floor(sorted.length * 0.99)] ?? 0,
      slowest: sorted.at(-1) ?? 0,
      slowFrames: gaps.filter((gap) => gap > 50).length,
      longTasks: bench.longTasks.length,
      longTaskMs: bench.longTasks.reduce((sum, d) => sum + d, 0),
    }
  })
}

/** Pushes RATE changes a second for SECONDS, evenly spaced; resolves with the last one. */
async function pushChanges(service) {
  const total = RATE * SECONDS
  const started = performance.now()
  let last = null
  for (let sent = 0; sent < total; sent++) {
    const due = started + (sent * 1000) / RATE
    const wait = due - performance.now()
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait))
    const [status, text] = STATUSES[Math.floor(sent / 10) % STATUSES.length]
    last = { id: (sent % 10) + 1, videoid: 1, status, message: `${text} ${sent}` }
    service.push({ type: 'changeNarrateTask', data: last })
  }
  return last
}

/** Records a Chromium trace of the page until the returned function is called, which gives the main thread's CPU ms. */
async function traceMainThread(page) {
  const cdp = await page.context().newCDPSession(page)
  const events = []
  cdp.on('Tracing.dataCollected', (message) => events.push(...message.value))
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline',
    transferMode: 'ReportEvents',
  })
  return async () => {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve))
    await cdp.send('Tracing.end')
    await complete
    await cdp.detach()
    const main = new Set(
      events
        .filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain')
        .map((e) => `${e.pid}:${e.tid}`),
    )
    return events
      .filter((e) => e.ph === 'X' && e.name === 'RunTask' && main.has(`${e.pid}:${e.tid}`))
      .reduce((sum, e) => sum + (e.tdur ?? 0) / 1000, 0)
  }
}

/** One stretch: quiet, or with the service pushing; on the clip list the last change must show. */
async function measure(page, label, service, onClipList) {
  const traced = await traceMainThread(page)
  const started = performance.now()
  await startMeasuring(page)
  let shownAfter = null
  if (service) {
    const last = await pushChanges(service)
    const pushedAt = performance.now()
    if (onClipList) {
      await page.locator('.task-card').getByText(last.message, { exact: true }).waitFor({ timeout: 10_000 })
      shownAfter = performance.now() - pushedAt
    }
  } else {
    await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000))
  }
  const figures = await stopMeasuring(page)
  const cpuPerSecond = (await traced()) / ((performance.now() - started) / 1000)
  return { label, events: service ? RATE : 0, ...figures, cpuPerSecond, shownAfter }
}

const work = await fs.mkdtemp(path.join((await import('node:os')).tmpdir(), 'zentacut-events-bench-'))
const film = path.join(work, 'film.mp4')
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=2',
  '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', film])

const materials = Array.from({ length: 10 }, (_, i) => ({
  id: i + 1, path: film, remarks: `素材${i + 1}`, parsestatus: 2, status: 1,
}))
const tasks = Array.from({ length: 10 }, (_, i) => ({
  id: i + 1, videoid: 1, status: 'EDITING', message: '剪辑分镜中', path: '', plan: 2, target: 1,
  video: { id: 1, path: film, remarks: `任务${i + 1}` },
}))
const ok = (extra) => ({ status: 2, msg: '', ...extra })
const service = await startStandin({
  '/aigc/material/list': ok({ list: materials, total: materials.length }),
  '/aigc/narrate/tasklist': ok({ list: tasks, total: tasks.length }),
})
const browser = await launchBrowser()
const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
const opened = await openApp(browser, { env, files: SIGNED_IN })
const results = []
try {
  await opened.run(async ({ page }) => {
    await service.connected()
    await page.locator('.material-card').nth(9).waitFor()
    results.push(await measure(page, 'material centre, 10 cards', null, false))
    results.push(await measure(page, 'material centre, 10 cards', service, false))
    await page.locator('.n-tabs-tab').getByText('剪辑列表').click()
    await page.locator('.task-card .percent').nth(9).waitFor()
    results.push(await measure(page, 'clip list, 10 running tasks', null, true))
    results.push(await measure(page, 'clip list, 10 running tasks', service, true))
  })
} finally {
  await opened.close()
  await service.close()
  await browser.close()
  await fs.rm(work, { recursive: true, force: true })
}

const cell = (value, width, digits = 1) =>
  (typeof value === 'number' ? value.toFixed(digits) : String(value ?? '-')).padStart(width)
console.log(`${SECONDS} s per stretch, Chromium headless at 1024 × 768`)
console.log(
  'screen'.padEnd(30) + 'events/s'.padStart(9) + 'fps'.padStart(7) + 'p99 ms'.padStart(8) + 'max ms'.padStart(8) +
    '>50ms'.padStart(7) + 'long tasks'.padStart(11) + 'long ms'.padStart(9) + 'main CPU ms/s'.padStart(14) +
    'last shown ms'.padStart(14),
)
for (const r of results) {
  console.log(
    r.label.padEnd(30) + cell(r.events, 9, 0) + cell(r.fps, 7) + cell(r.p99, 8) + cell(r.slowest, 8) +
      cell(r.slowFrames, 7, 0) + cell(r.longTasks, 11, 0) + cell(r.longTaskMs, 9, 0) + cell(r.cpuPerSecond, 14, 0) +
      cell(r.shownAfter, 14, 0),
  )
}
