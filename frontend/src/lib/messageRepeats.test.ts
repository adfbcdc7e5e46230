import { afterEach, describe, expect, test } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { NMessageProvider, useMessage, type MessageApi } from 'naive-ui'
import { withoutRepeats } from './messageRepeats'

// The real message provider, mounted in the test's document.
function mountMessages(): { api: MessageApi; unmount: () => void } {
  let api: MessageApi | undefined
  const Probe = defineComponent({
    setup() {
      api = useMessage()
      return () => null
    },
  })
  const host = document.createElement('div')
  document.body.append(host)
  const app = createApp({ render: () => h(NMessageProvider, { duration: 50 }, { default: () => h(Probe) }) })
  app.mount(host)
  return {
    api: api!,
    unmount: () => {
      app.unmount()
      host.remove()
    },
  }
}

const shownTexts = () => [...document.querySelectorAll('.n-message__content')].map((node) => node.textContent)

describe('withoutRepeats', () => {
  let unmount = () => {}
  afterEach(() => unmount())

  test('a text still on screen shows once, whatever its kind; another text shows beside it', async () => {
    const mounted = mountMessages()
    unmount = mounted.unmount
    const messages = withoutRepeats(mounted.api)
    messages.warning('请先登录')
    messages.warning('请先登录')
    withoutRepeats(mounted.api).warning('请先登录')
    messages.error('请先登录')
    messages.warning('列表加载失败')
    await nextTick()
    expect(shownTexts().sort()).toEqual(['列表加载失败', '请先登录'])
  })

  test('once it has gone, the same text shows again', async () => {
    const mounted = mountMessages()
    unmount = mounted.unmount
    const messages = withoutRepeats(mounted.api)
    const gone = new Promise<void>((resolve) => messages.success('保存成功', { duration: 10, onAfterLeave: resolve }))
    await nextTick()
    expect(shownTexts()).toEqual(['保存成功'])
    await gone
    await nextTick()
    expect(shownTexts()).toEqual([])
    messages.success('保存成功')
    await nextTick()
    expect(shownTexts()).toEqual(['保存成功'])
  })
})
