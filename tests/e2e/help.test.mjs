// The help page with and without content, and one article.
//
//   ZENTACUT_BIN=/path/to/zentacut node --test tests/e2e/help.test.mjs

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { TEST_MS, callName, launchBrowser, screenshot, withApp } from './support/app.mjs'
import { startStandin } from './support/standin.mjs'

const QUESTIONS = [
  { id: 1, title: '如何导入本地视频素材并开始解说？', url: '', content: '在影视解说页点击“新增视频”，选择本地文件即可。' },
  { id: 2, title: '官方视频教程', url: 'http://127.0.0.1:9/tutorial', content: '' },
  { id: 3, title: '为什么任务一直显示剪辑中？', url: '', content: '请检查并发数设置。' },
  { id: 4, title: 'GPU加速无法开启怎么办？', url: '', content: '部分电脑不支持。' },
]

const ARTICLES = Array.from({ length: 11 }, (_, i) => ({
  id: 100 + i,
  title: `第${i + 1}课：从素材到成片的完整流程讲解`,
  image: '',
  introduce: '本课讲解如何选择素材、设置解说风格以及导出成片，适合第一次使用的创作者。',
}))

describe('help page', () => {
  let browser

  before(async () => {
    browser = await launchBrowser()
  })

  after(async () => {
    await browser?.close()
  })

  async function withHelp(answers, body) {
    const service = await startStandin(answers)
    try {
      const env = { ZENTACUT_SERVICE_URL: service.url, ZENTACUT_WS_URL: service.wsUrl }
      await withApp(browser, { env }, async ({ page }) => {
        await page.locator('.n-menu-item').nth(2).click()
        await body({ page, service, help: page.locator('.help-page') })
      })
    } finally {
      await service.close()
    }
  }

  test('questions, articles with paging, an article with sanitised text, and links', { timeout: TEST_MS }, () =>
    withHelp(
      {
        '/news/list': (body) =>
          body.type === 1
            ? { status: 2, msg: '', list: QUESTIONS, total: 4 }
            : { status: 2, msg: '', list: ARTICLES.slice((body.page - 1) * body.size, body.page * body.size), total: ARTICLES.length },
        '/news/detail': (body) => ({
          status: 2,
          msg: '',
          data: { title: `文章${body.id}`, videourl: '', content: '<p>正文<img src="x" onerror="window.hacked=1"></p><script>window.hacked=2</script>' },
        }),
      },
      async ({ page, service, help }) => {
        await help.getByText('软件操作方法大全').waitFor()
        await help.locator('.article-card').first().waitFor()
        assert.equal(await help.locator('.question-card').count(), 4)
        assert.equal(await help.locator('.article-card').count(), 9)
        assert.deepEqual(
          // Both lists are asked for at once, so they may arrive in either order.
          service.requestsTo('/news/list').map((r) => r.body).sort((a, b) => a.type - b.type),
          [
            { type: 1, page: 1, size: 4 },
            { type: 2, page: 1, size: 9 },
          ],
        )
        await help.getByText('如何导入本地视频素材并开始解说？').click()
        await help.getByText('在影视解说页点击“新增视频”，选择本地文件即可。').waitFor()
        await screenshot(page, 'help')

        const [request] = await Promise.all([
          page.waitForRequest((r) => callName(r) === 'runtime.Browser.OpenURL'),
          page.context().waitForEvent('page').then((tab) => tab.close()),
          help.getByText('官方视频教程').click(),
        ])
        assert.deepEqual(JSON.parse(request.postData()).args, ['http://127.0.0.1:9/tutorial'])
        await help.getByText('这是一个外部链接，点击标题即可打开').waitFor()

        await help.locator('.paging').getByText('2', { exact: true }).click()
        await help.getByText('第10课：从素材到成片的完整流程讲解').waitFor()
        assert.equal(await help.locator('.article-card').count(), 2)

        await help.locator('.article-card').first().click()
        const article = page.locator('.article-dialog')
        await article.getByText('正文').waitFor()
        await article.getByText('文章109').waitFor()
        assert.equal(await article.locator('script, [onerror]').count(), 0)
        assert.equal(await page.evaluate(() => window.hacked), undefined)
        await screenshot(page, 'help-article')
      },
    ),
  )

  test('without content, and with the service failing', { timeout: TEST_MS }, () =>
    withHelp(
      { '/news/list': (body) => (body.type === 1 ? { status: 1, msg: '服务维护中' } : { status: 2, msg: '', list: [], total: 0 }) },
      async ({ page, service, help }) => {
      await page.locator('.n-message').getByText('服务维护中').waitFor()
      await help.getByText('暂无帮助内容').waitFor()
      await screenshot(page, 'help-empty')
      assert.equal(service.requestsTo('/news/list').length, 2)
      },
    ),
  )
})
