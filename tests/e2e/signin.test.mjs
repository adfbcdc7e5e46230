// The sign-in dialog with its three views, the captcha and the agreements,
// against a stand-in service scripted per test.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/signin.test.mjs

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { TEST_MS, expectMessageThenReload, launchBrowser, screenshot, withApp } from './support/app.mjs'
import { decodePngText, findHoleX } from './support/captcha.mjs'
import { captchaData } from './support/images.mjs'
import { USER, startStandin } from './support/standin.mjs'

const SIGNED_OUT = { status: 1, msg: '请先登录' }
const MD5_SECRET1 = 'e52d98c459819a11775936d8dfbb7929'

describe('sign-in dialog', () => {
  let browser

  before(async () => {
    browser = await launchBrowser()
  })

  after(async () => {
    await browser?.close()
  })

  /** A fresh application at a stand-in where nobody is signed in; the dialog opens by itself. */
  async function withSignedOut(answers, body) {
    const service = await startStandin({ '/aigc/user/info': SIGNED_OUT, ...answers })
    try {
      const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
      await withApp(browser, { env }, async ({ app, page }) => {
        await page.locator('.n-message').getByText('请先登录').waitFor()
        const dialog = page.locator('.sign-in-dialog')
        await dialog.waitFor()
        await body({ app, page, service, dialog })
      })
    } finally {
      await service.close()
    }
  }

  const messageText = (page, text) => page.locator('.n-message').getByText(text, { exact: true })

  /** Drags the captcha's slider handle by dx pixels and lets go. */
  async function slide(page, dx) {
    const handle = page.locator('.captcha-dialog .handle')
    const box = await handle.boundingBox()
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width / 2 + dx / 2, box.y + box.height / 2, { steps: 4 })
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2, { steps: 4 })
    await page.mouse.up()
  }

  test('signing in: field rules, the service refusal, a lost bridge, then success and the reload', { timeout: TEST_MS }, () =>
    withSignedOut({ '/user/login': { status: 1, msg: '账号或密码错误' } }, async ({ page, service, dialog }) => {
      await dialog.getByText('登 录').first().waitFor()
      await screenshot(page, 'signin-dialog')

      await dialog.getByRole('button', { name: '登 录' }).click()
      await messageText(page, '帐号或密码不能为空').waitFor()

      const form = dialog.locator('form:visible')
      const phone = form.getByPlaceholder('请输入手机号')
      const password = form.getByPlaceholder('请输入密码')
      await phone.fill('12345678901')
      await password.fill('secret1')
      await password.press('Enter')
      await form.locator('.n-form-item-feedback__line').getByText('请输入正确的手机号').waitFor()
      assert.equal(service.requestsTo('/user/login').length, 0, 'a wrong number never reaches the service')

      await phone.fill(USER.acc)
      await password.press('Enter')
      await messageText(page, '账号或密码错误').waitFor()
      assert.deepEqual(service.requestsTo('/user/login')[0].body, { acc: USER.acc, pass: MD5_SECRET1 })

      // The bridge itself failing (the connection to the backend lost).
      await page.route('**/bridge/call', (route) =>
        JSON.parse(route.request().postData()).name === 'core.Core.Login' ? route.abort() : route.fallback(),
      )
      await password.press('Enter')
      await messageText(page, '登录请求出错').waitFor()
      await page.unrouteAll()

      service.answer('/user/login', { status: 2, msg: '', data: { token: 'token-1', userInfo: USER } })
      service.answer('/aigc/user/info', { status: 2, msg: '', data: USER })
      await expectMessageThenReload(page, '登录成功', () => dialog.getByRole('button', { name: '登 录' }).click())
      await page.locator('.header-bar').getByText(USER.acc).waitFor()
      await page.locator('.header-bar').getByRole('button', { name: '退出登录' }).waitFor()
      assert.equal(await page.locator('.sign-in-dialog').count(), 0)
    }),
  )

  test('registering: captcha (wrong, then right), code countdown, field rules and the agreements', { timeout: TEST_MS }, () => {
    let captchas = 0
    const answers = {
      '/user/getcaptcha': () => ({ status: 2, msg: '', data: captchaData(`key-${++captchas}`) }),
      '/user/checkcaptcha': (body) =>
        body.X >= 100 ? { status: 2, msg: '', data: `verified-${body.captcha_key}` } : { status: 1, msg: '验证失败，请重试' },
      '/user/getsmscode': { status: 2, msg: '' },
      '/user/register': { status: 2, msg: '注册成功，请登录' },
      '/protocol/bytype': (body) =>
        body.type === 1
          ? {
              status: 2,
              msg: '',
              data: {
                content:
                  '<h3>用户协议</h3><p onclick="window.hacked=1">第一条</p><script>window.hacked=2</script>' +
                  '<img src="x" onerror="window.hacked=3"><a href="javascript:window.hacked=4">链接</a><iframe src="about:blank"></iframe>',
              },
            }
          : { status: 2, msg: '', data: { content: '隐私说明第一段\n\n隐私说明第二段\n' } },
    }
    return withSignedOut(answers, async ({ page, service, dialog }) => {
      await dialog.getByRole('button', { name: '注册账号' }).click()
      const form = dialog.locator('form:visible')
      await dialog.getByText('注册账号').first().waitFor()

      // The rules before anything is sent.
      await form.getByRole('button', { name: '获取验证码' }).click()
      await messageText(page, '请输入正确的手机号').waitFor()
      await form.getByPlaceholder('请输入手机号').fill('13900139000')
      await form.getByPlaceholder('请设置密码').fill('12345')
      await form.getByPlaceholder('请再次输入密码').fill('123456')
      await form.getByRole('button', { name: '注 册' }).click()
      const feedback = form.locator('.n-form-item-feedback__line')
      for (const text of ['请输入验证码', '密码长度不能小于6位', '两次输入的密码不一致', '请阅读并同意用户协议和隐私说明']) {
        await feedback.getByText(text, { exact: true }).waitFor()
      }
      await screenshot(page, 'signin-register-rules')
      assert.equal(service.requestsTo('/user/register').length, 0)

      // A wrong slide: the service's message, and a fresh captcha a second later.
      await form.getByRole('button', { name: '获取验证码' }).click()
      const captcha = page.locator('.captcha-dialog')
      await captcha.locator('.tile').waitFor()
      await screenshot(page, 'signin-captcha')
      const fresh = service.nextRequest('/user/getcaptcha')
      const refusedAt = Date.now()
      await slide(page, 30)
      await messageText(page, '验证失败，请重试').waitFor()
      await fresh
      assert.ok(Date.now() - refusedAt >= 950, 'the fresh captcha comes after a second')
      const check = service.requestsTo('/user/checkcaptcha')[0].body
      assert.equal(check.captcha_key, 'key-1')
      assert.equal(check.Y, 40)
      assert.ok(check.X > 0 && check.X < 100, `slide position ${check.X}`)

      // The keyboard moves the tile too; Enter lets go.
      await page.waitForFunction(() => document.querySelector('.captcha-dialog .tile')?.getAttribute('style')?.includes('left: 0px'))
      const handle = captcha.locator('.handle')
      await handle.focus()
      for (let i = 0; i < 12; i++) await handle.press('Shift+ArrowRight')
      await handle.press('Enter')
      await captcha.waitFor({ state: 'detached' })
      await messageText(page, '验证码已发送，请注意查收').waitFor()
      assert.deepEqual(service.requestsTo('/user/getsmscode')[0].body, {
        phone: '13900139000',
        type: 2,
        key: 'key-2',
        token: 'verified-key-2',
      })

      // During the countdown a second request is impossible.
      const codeButton = form.locator('.code-button')
      await codeButton.getByText(/^\d+秒后重试$/).waitFor()
      assert.equal(await codeButton.isDisabled(), true)
      await codeButton.click({ force: true })
      assert.equal(service.requestsTo('/user/getcaptcha').length, 2)
      assert.equal(await page.locator('.captcha-dialog').count(), 0)

      // The agreements: HTML without anything active, plain text as paragraphs.
      await form.getByRole('button', { name: '《用户协议》' }).click()
      const agreement = page.locator('.agreement-dialog')
      await agreement.getByText('第一条').waitFor()
      assert.equal(await agreement.locator('script, iframe, [onclick], [onerror], a[href^="javascript"]').count(), 0)
      assert.equal(await page.evaluate(() => window.hacked), undefined)
      await screenshot(page, 'signin-agreement')
      await agreement.locator('.n-card-header__extra, .n-base-close').first().click()
      await agreement.waitFor({ state: 'detached' })
      await form.getByRole('button', { name: '《隐私说明》' }).click()
      await agreement.locator('p').nth(1).getByText('隐私说明第二段').waitFor()
      assert.equal(await agreement.locator('p').count(), 2)
      await agreement.locator('.n-base-close').first().click()
      await agreement.waitFor({ state: 'detached' })

      await form.getByPlaceholder('请输入验证码').fill('123456')
      await form.getByPlaceholder('请设置密码').fill('secret1')
      await form.getByPlaceholder('请再次输入密码').fill('secret1')
      await form.getByPlaceholder('选填，如有推荐码请输入').fill(' R100 ')
      await form.locator('.n-checkbox').first().click({ position: { x: 8, y: 8 } })
      await form.getByRole('button', { name: '注 册' }).click()
      await messageText(page, '注册成功，请登录').waitFor()
      assert.deepEqual(service.requestsTo('/user/register')[0].body, {
        acc: '13900139000',
        pass: MD5_SECRET1,
        code: '123456',
        recommend: 'R100',
      })
      await dialog.getByText('登 录').first().waitFor()
      assert.equal(await dialog.locator('form:visible').getByPlaceholder('请输入手机号').inputValue(), '13900139000')
    })
  })

  test('the code request asks for a new captcha on 66; reset, failures and empty agreements', { timeout: TEST_MS }, () => {
    let captchas = 0
    let codeRequests = 0
    const answers = {
      '/user/getcaptcha': () => ({ status: 2, msg: '', data: captchaData(`key-${++captchas}`) }),
      '/user/checkcaptcha': (body) => ({ status: 2, msg: '', data: `verified-${body.captcha_key}` }),
      '/user/getsmscode': () => (++codeRequests === 1 ? { status: 66, msg: '' } : { status: 1, msg: '' }),
      '/user/resetpassword': { status: 1, msg: '验证码错误' },
      '/protocol/bytype': { status: 1, msg: '协议不存在' },
    }
    return withSignedOut(answers, async ({ page, service, dialog }) => {
      await dialog.getByRole('button', { name: '忘记密码' }).click()
      await dialog.getByText('忘记密码').first().waitFor()
      const form = dialog.locator('form:visible')
      await form.getByPlaceholder('请输入注册时的手机号').fill('13900139000')
      await screenshot(page, 'signin-reset')

      await form.getByRole('button', { name: '获取验证码' }).click()
      const captcha = page.locator('.captcha-dialog')
      await captcha.locator('.tile').waitFor()
      await slide(page, 120)
      // 66: the captcha comes again with a new key.
      await service.nextRequest('/user/getcaptcha')
      await captcha.locator('.tile').waitFor()
      await slide(page, 120)
      await messageText(page, '发送验证码失败').waitFor()
      // Typing waits for the captcha dialog to be gone: while it closes it still holds the focus.
      await captcha.waitFor({ state: 'detached' })
      assert.deepEqual(
        service.requestsTo('/user/getsmscode').map((r) => [r.body.type, r.body.key]),
        [
          [3, 'key-1'],
          [3, 'key-2'],
        ],
      )
      assert.equal(await form.getByRole('button', { name: '获取验证码' }).isDisabled(), false, 'no countdown after a failure')

      await form.getByPlaceholder('请输入验证码').fill('000000')
      await form.getByPlaceholder('请设置新密码').fill('secret1')
      await form.getByPlaceholder('请再次输入新密码').fill('secret1')
      await form.getByRole('button', { name: '重置密码' }).click()
      await messageText(page, '验证码错误').waitFor()
      assert.deepEqual(service.requestsTo('/user/resetpassword')[0].body, { acc: '13900139000', code: '000000', pass: MD5_SECRET1 })

      // The captcha service failing closes the dialog with its message.
      service.answer('/user/getcaptcha', { status: 1, msg: '验证码服务繁忙' })
      await form.getByRole('button', { name: '获取验证码' }).click()
      await messageText(page, '验证码服务繁忙').waitFor()
      await page.locator('.captcha-dialog').waitFor({ state: 'detached' })

      await form.getByRole('button', { name: '返回登录' }).click()
      await dialog.getByRole('button', { name: '注册账号' }).click()
      await dialog.locator('form:visible').getByRole('button', { name: '《用户协议》' }).click()
      await messageText(page, '获取协议内容失败').waitFor()
      const agreement = page.locator('.agreement-dialog')
      await agreement.getByText('暂无内容').waitFor()
      await screenshot(page, 'signin-agreement-empty')
    })
  })

  /** Slides the captcha's tile into its hole, found by the tile's shape, with the keyboard. */
  async function solveCaptcha(page) {
    const captcha = page.locator('.captcha-dialog')
    await captcha.locator('.tile').waitFor()
    // The pictures as the dialog shows them, and the tile's row in picture
    // pixels from where the widget draws it.
    const shown = await captcha.locator('.picture').evaluate((picture) => {
      const background = picture.querySelector('img.background')
      const tile = picture.querySelector('img.tile')
      return { background: background.src, tile: tile.src, top: parseFloat(tile.style.top), shownWidth: background.width }
    })
    const image = decodePngText(shown.background)
    const holeX = findHoleX(image, decodePngText(shown.tile), Math.round((shown.top * image.width) / shown.shownWidth))
    const handle = captcha.locator('.handle')
    await handle.focus()
    for (let i = 0; i < Math.floor(holeX / 10); i++) await handle.press('Shift+ArrowRight')
    for (let i = 0; i < holeX % 10; i++) await handle.press('ArrowRight')
    await handle.press('Enter')
    await captcha.waitFor({ state: 'detached' })
  }

  // Runs in the page before its own code: notes the text of every message shown.
  const noteMessages = () => {
    window.notedMessages = []
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!(node instanceof Element)) continue
          const messages = node.matches('.n-message') ? [node] : node.querySelectorAll('.n-message')
          for (const message of messages) window.notedMessages.push(message.textContent.trim())
        }
      }
    }).observe(document, { childList: true, subtree: true })
  }

  test('against the local service: register with captcha and code, sign in, sign out', { timeout: TEST_MS * 2 }, () =>
    withApp(browser, {}, async ({ app, page }) => {
      // Signed out, every call the start makes is refused with "请先登录": noted
      // from the page's first line on, it must show once.
      await page.addInitScript(noteMessages)
      await page.reload()
      const dialog = page.locator('.sign-in-dialog')
      await dialog.waitFor()
      await dialog.getByRole('button', { name: '注册账号' }).click()
      const form = dialog.locator('form:visible')
      const phone = '13700137000'
      await form.getByPlaceholder('请输入手机号').fill(phone)
      await form.getByRole('button', { name: '获取验证码' }).click()
      await page.locator('.captcha-dialog .tile').waitFor()
      await screenshot(page, 'signin-captcha-local-service')
      await solveCaptcha(page)
      await messageText(page, '验证码已发送，请注意查收').waitFor()
      const [, code] = await app.waitForLog(new RegExp(`短信验证码 ${phone}: \\D*(\\d{4,8})`))

      await form.getByPlaceholder('请输入验证码').fill(code)
      await form.getByPlaceholder('请设置密码').fill('secret1')
      await form.getByPlaceholder('请再次输入密码').fill('secret1')
      await form.locator('.n-checkbox').first().click({ position: { x: 8, y: 8 } })
      await form.getByRole('button', { name: '注 册' }).click()
      await dialog.getByText('登 录').first().waitFor()
      const noted = await page.evaluate(() => window.notedMessages)
      assert.equal(noted.filter((text) => text === '请先登录').length, 1, noted.join(' | '))

      const signIn = dialog.locator('form:visible')
      assert.equal(await signIn.getByPlaceholder('请输入手机号').inputValue(), phone)
      await signIn.getByPlaceholder('请输入密码').fill('secret1')
      await expectMessageThenReload(page, '登录成功', () => signIn.getByPlaceholder('请输入密码').press('Enter'))
      const header = page.locator('.header-bar')
      await header.getByText(phone).waitFor()
      await screenshot(page, 'signin-local-service-signed-in')

      await header.getByRole('button', { name: '退出登录' }).click()
      const confirm = page.locator('.n-dialog').filter({ hasText: '是否确认要退出登录？' }).getByRole('button', { name: '确认' })
      await expectMessageThenReload(page, '退出登录成功', () => confirm.click())
      await header.getByRole('button', { name: '立即登录' }).waitFor()
    }),
  )
})
