// The settings page against the real backend: what it shows of the stored
// settings, the size rule, GPU detection, clean-up, the codec package and
// saving.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/settings.test.mjs

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import path from 'node:path'
import { TEST_MS, callBackend, launchBrowser, screenshot, withApp } from './support/app.mjs'
import { startStandin } from './support/standin.mjs'

function configYaml(values) {
  const config = {
    width: 1100,
    height: 800,
    theme: 'dark',
    modelname: '',
    gpuup: false,
    cv: '',
    openproxy: false,
    concurrency: 1,
    ...values,
  }
  return Object.entries(config)
    .map(([key, value]) => `${key}: ${typeof value === 'string' ? JSON.stringify(value) : value}`)
    .join('\n')
}

describe('settings page', () => {
  let browser
  let service

  before(async () => {
    browser = await launchBrowser()
    service = await startStandin()
  })

  after(async () => {
    await browser?.close()
    await service?.close()
  })

  const env = () => ({ ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl })
  const messageText = (page, text) => page.locator('.n-message').getByText(text, { exact: true })

  async function openSettings(page) {
    await page.locator('.n-menu-item').nth(1).click()
    const settings = page.locator('.settings-page')
    await settings.locator('.n-form').waitFor()
    return settings
  }

  const concurrencyShown = (settings) => settings.locator('.concurrency .n-base-selection-label').textContent()

  test('a stored concurrency of 0 or 9 shows 1; 1000 × 800 is refused and nothing is stored', { timeout: TEST_MS }, () =>
    withApp(browser, { env: env(), files: { 'ql/config.yaml': configYaml({ concurrency: 0 }) } }, async ({ app, page }) => {
      const settings = await openSettings(page)
      assert.equal((await concurrencyShown(settings)).trim(), '1')
      await screenshot(page, 'settings')

      // Read again each time the page shows.
      await callBackend(app, 'config.AppConfig.SaveConfig', { ...(await callBackend(app, 'config.AppConfig.GetConfig')), concurrency: 9 })
      await page.locator('.n-menu-item').nth(0).click()
      await openSettings(page)
      assert.equal((await concurrencyShown(settings)).trim(), '1')

      const file = path.join(app.cwd, 'ql', 'config.yaml')
      const before = await fs.readFile(file, 'utf8')
      await settings.getByLabel('窗口宽度').fill('1000')
      await settings.getByLabel('窗口高度').fill('800')
      await settings.getByRole('button', { name: '保存' }).click()
      await messageText(page, '窗口大小不能小于1024×768').waitFor()
      assert.equal(await fs.readFile(file, 'utf8'), before, 'nothing stored')
      await screenshot(page, 'settings-size-refused')
    }),
  )

  test('GPU without an encoder turns itself off; saving, the restart notice, clean-up and the codec package', { timeout: TEST_MS }, () =>
    withApp(browser, { env: env(), files: { 'ql/config.yaml': configYaml({ theme: 'light', concurrency: 2 }), 'temp/old.bin': 'x' } }, async ({ app, page }) => {
      const settings = await openSettings(page)

      // This machine has no GPU encoder.
      await settings.getByRole('switch', { name: 'GPU加速' }).click()
      await messageText(page, '未检测到GPU加速器，无法开启GPU加速').waitFor()
      assert.equal(await settings.getByRole('switch', { name: 'GPU加速' }).getAttribute('aria-checked'), 'false')

      await settings.locator('.concurrency').click()
      await page.locator('.n-base-select-option').getByText('3', { exact: true }).click()
      await settings.getByLabel('窗口宽度').fill('1280')
      await settings.getByLabel('窗口高度').fill('860')
      await settings.getByRole('button', { name: '保存' }).click()
      const notice = page.locator('.n-dialog').filter({ hasText: '并发数已修改，请重启软件以生效' })
      await notice.getByText('提示').waitFor()
      await screenshot(page, 'settings-restart-notice')
      await notice.getByRole('button', { name: '确定' }).click()
      assert.deepEqual(await callBackend(app, 'config.AppConfig.GetConfig'), {
        width: 1280,
        height: 860,
        theme: 'dark',
        modelname: '',
        gpuup: false,
        cv: '',
        openproxy: false,
        concurrency: 3,
      })
      await settings.getByRole('button', { name: '保存' }).click()
      await messageText(page, '保存配置成功').waitFor()

      await settings.getByRole('button', { name: '清理缓存目录' }).click()
      const confirm = page.locator('.n-dialog').filter({ hasText: '是否确认清理所有缓存？' })
      await confirm.getByRole('button', { name: '确认' }).click()
      await messageText(page, '清除成功').waitFor()
      assert.deepEqual(await fs.readdir(path.join(app.cwd, 'temp')).catch(() => []), [])

      // No codec package lies beside the application here.
      await settings.getByRole('button', { name: '安装高清解码器' }).click()
      await page.locator('.n-message').getByText(/^安装高清解码器失败: .+/).waitFor()
    }),
  )
})
