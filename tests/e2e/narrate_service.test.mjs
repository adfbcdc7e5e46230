// The start page "影视解说" against the application's own local service: the
// material centre, narration tasks rendered by the real pipeline, and what a
// user does with them afterwards.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { launchBrowser, screenshot, TEST_MS } from './support/app.mjs'
import { addParsedMaterial, makeVideo, openServiceApp } from './support/service.mjs'

const cards = (p) => p.locator('.material-card')

describe('narration page with the local service', () => {
  let browser
  let shared
  before(async () => {
    browser = await launchBrowser()
    shared = await openServiceApp(browser)
  })
  after(async () => {
    await shared?.close()
    await browser?.close()
  })

  test('a material added and parsed outside the page is listed as parsed', { timeout: TEST_MS }, async () => {
    const film = await makeVideo(shared.app, 'ready.mp4')
    await addParsedMaterial(shared, film, { remarks: '现成素材' })
    await shared.run(async ({ page: p }) => {
      const card = cards(p).filter({ hasText: '现成素材' })
      await card.locator('.n-tag').getByText('已解析').waitFor()
      await screenshot(p, 'narrate-service-parsed')
    })
  })
})
