// The frame's start and the header bar: unfinished tasks, the update drawer,
// the account with sign-out, pushed user changes, the support pop-over and
// the maximise button.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/header.test.mjs

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { TEST_MS, callName, emitEvent, expectMessageThenReload, launchBrowser, screenshot, withApp } from './support/app.mjs'
import { BROKEN, USER, startStandin } from './support/standin.mjs'

const WEBSITE = 'http://127.0.0.1:9/maker-site'

describe('header bar', () => {
  let browser

  before(async () => {
    browser = await launchBrowser()
  })

  after(async () => {
    await browser?.close()
  })

  async function withHeader(answers, body) {
    const service = await startStandin(answers)
    try {
      const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl, ZENTACUT_WEBSITE_URL: WEBSITE }
      await withApp(browser, { env }, ({ app, page }) => body({ app, page, service }))
    } finally {
      await service.close()
    }
  }

  const messageText = (page, text) => page.locator('.n-message').getByText(text, { exact: true })

  /** Runs click and returns the address the page asked to open (in a new tab, in browser mode). */
  async function opened(page, click) {
    const [request, tab] = await Promise.all([
      page.waitForRequest((r) => callName(r) === 'runtime.Browser.OpenURL'),
      page.context().waitForEvent('page'),
      click(),
    ])
    await tab.close()
    return JSON.parse(request.postData()).args[0]
  }

  test('an update without files opens the web site from both buttons; the drawer opens once', { timeout: TEST_MS }, () =>
    withHeader(
      {
        '/aigc/config/version': {
          status: 2,
          msg: '',
          data: { version: '2.2.10', date: '2025-06-01', description: '修复若干问题\n  新增批量导出', update_files: '[]' },
        },
        '/aigc/narrate/clippingcount': { status: 2, msg: '', data: { count: 3 } },
      },
      async ({ page, service }) => {
        // Frame start: the unfinished tasks are offered first.
        const confirm = page.locator('.n-dialog').filter({ hasText: '发现未剪辑任务' })
        await confirm.getByText('您有 3 个任务未剪辑完成，是否立即开始？').waitFor()
        await screenshot(page, 'header-unfinished-tasks')
        const started = service.nextRequest('/aigc/narrate/startallclipping')
        await confirm.getByRole('button', { name: '确认' }).click()
        assert.deepEqual((await started).body, {})

        const drawer = page.locator('.n-drawer')
        await drawer.getByText('版本更新提醒').waitFor()
        for (const text of ['有新版本可用', '发现新版本，建议立即更新！', '当前版本', '2.2.6', '最新版本', '2.2.10', '2025-06-01']) {
          await drawer.getByText(text, { exact: true }).first().waitFor()
        }
        assert.equal(await drawer.locator('pre').textContent(), '修复若干问题\n  新增批量导出')
        await screenshot(page, 'header-update-drawer')

        assert.equal(await opened(page, () => drawer.getByRole('button', { name: '立即更新' }).click()), WEBSITE)
        await page.keyboard.press('Escape')
        await drawer.waitFor({ state: 'hidden' })
        const website = page.locator('.header-bar').getByRole('button', { name: '官方网站' })
        assert.equal(await opened(page, () => website.click()), WEBSITE)
        assert.equal(service.requestsTo('/aigc/config/version').length, 1, 'one check per page load')
        assert.equal(await page.locator('.n-drawer').isVisible(), false)
      },
    ),
  )

  test('the account, maximising, pushed user changes, the support pop-over, and signing out', { timeout: TEST_MS }, () =>
    withHeader({ '/aigc/user/logout': { status: 1, msg: '' } }, async ({ app, page, service }) => {
      const header = page.locator('.header-bar')
      await header.getByText(USER.acc).waitFor()

      // Maximise and restore: the button swaps its icon and its label each time.
      const windowButton = header.locator('.window-button').nth(1)
      const normalIcon = await windowButton.innerHTML()
      await header.getByRole('button', { name: '最大化' }).click()
      await header.getByRole('button', { name: '还原' }).waitFor()
      assert.notEqual(await windowButton.innerHTML(), normalIcon)
      await screenshot(page, 'header-maximised')
      await header.getByRole('button', { name: '还原' }).click()
      await header.getByRole('button', { name: '最大化' }).waitFor()
      assert.equal(await windowButton.innerHTML(), normalIcon)

      // A change for another user is ignored; one for the shown user is merged.
      await emitEvent(app, 'changeUserInfo', { id: USER.id + 1, notice: '别人的公告' })
      await emitEvent(app, 'changeUserInfo', { id: USER.id, notice: '会员将于三天后到期，请及时续费以免影响视频剪辑任务的正常进行' })
      await header.getByText('会员将于三天后到期', { exact: false }).waitFor()
      assert.equal(await header.getByText('别人的公告').count(), 0)

      await header.getByRole('button', { name: '联系客服' }).click()
      await page.locator('.support').getByText('扫码添加客服微信').waitFor()
      await page.locator('.support').getByText('如有疑问请联系客服').waitFor()
      await screenshot(page, 'header-support')
      await page.keyboard.press('Escape')
      await header.getByText(USER.acc).click()

      // Refused, then a broken connection, then done.
      const signOut = async () => {
        await header.getByRole('button', { name: '退出登录' }).click()
        const confirm = page.locator('.n-dialog').filter({ hasText: '是否确认要退出登录？' })
        await confirm.getByRole('button', { name: '确认' }).click()
      }
      await signOut()
      await messageText(page, '退出登录失败，请重试').waitFor()
      assert.deepEqual(service.requestsTo('/aigc/user/logout')[0].body, { from: 'soft' })

      // A broken connection: the transport's error text, and still signed in.
      service.answer('/aigc/user/logout', BROKEN)
      const sent = service.nextRequest('/aigc/user/logout')
      await signOut()
      await sent
      await page.locator('.n-message--error-type').filter({ hasNotText: '退出登录失败，请重试' }).first().waitFor()
      await header.getByText(USER.acc).waitFor()

      service.answer('/aigc/user/logout', { status: 2, msg: '' })
      service.answer('/aigc/user/info', { status: 1, msg: '请先登录' })
      await expectMessageThenReload(page, '退出登录成功', signOut)
      await messageText(page, '请先登录').waitFor()
      await header.getByRole('button', { name: '立即登录' }).waitFor()
      await page.locator('.sign-in-dialog').waitFor()
      await page.locator('.sign-in-dialog .n-base-close').first().click()
      await screenshot(page, 'header-signed-out')

      // "loginEmit" from the backend opens the dialog again.
      await emitEvent(app, 'loginEmit', null)
      await page.locator('.sign-in-dialog').waitFor()
    }),
  )
})
