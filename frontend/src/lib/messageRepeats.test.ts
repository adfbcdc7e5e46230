import { afterEach, describe, expect, it, test } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { NMessageProvider, useMessage, type MessageApi } from 'naive-ui'
import { RepeatFilter, withoutRepeats } from './messageRepeats'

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

describe('which texts repeat one on screen', () => {
  type Step = ['show', string, number] | ['gone', string]
  it.each<[string, Step[], string, number, boolean]>([
    ['the same text from the same cause', [['show', '请先登录', 0]], '请先登录', 0, true],
    ['the same text after a new click', [['show', '保存成功', 0]], '保存成功', 1, false],
    ['another text', [['show', '保存成功', 0]], '删除成功', 0, false],
    ['the same text once it has gone', [['show', '保存成功', 0], ['gone', '保存成功']], '保存成功', 0, false],
    ['a repeat of the newer copy after a click showed it again', [['show', '保存成功', 0], ['show', '保存成功', 1]], '保存成功', 1, true],
  ])('%s', (_, steps, text, action, repeats) => {
    const filter = new RepeatFilter<string>()
    const items = new Map<string, string>()
    for (const step of steps) {
      if (step[0] === 'show') {
        const item = `${step[1]}#${step[2]}`
        filter.shown(step[1], step[2], item)
        items.set(step[1], item)
      } else {
        filter.gone(step[1], items.get(step[1]) ?? '')
      }
    }
    expect(filter.repeated(text, action) !== undefined).toBe(repeats)
  })

  it('an older copy leaving does not forget the newer one', () => {
    const filter = new RepeatFilter<string>()
    filter.shown('保存成功', 0, 'first')
    filter.shown('保存成功', 1, 'second')
    filter.gone('保存成功', 'first')
    expect(filter.repeated('保存成功', 1)).toBe('second')
  })
})

describe('withoutRepeats', () => {
  let unmount = () => {}
  // Each message hides itself on a timer of its own (50 ms here): those run
  // out while the document still exists, before the provider goes.
  afterEach(async () => {
    await new Promise((resolve) => setTimeout(resolve, 200))
    unmount()
  })

  test('a text still on screen shows once, whatever its kind; another text shows beside it', async () => {
    const mounted = mountMessages()
    unmount = mounted.unmount
    const messages = withoutRepeats(mounted.api, () => 0)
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
    const messages = withoutRepeats(mounted.api, () => 0)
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

  test('a click between two equal messages shows both', async () => {
    const mounted = mountMessages()
    unmount = mounted.unmount
    let clicks = 0
    const messages = withoutRepeats(mounted.api, () => clicks)
    messages.success('保存成功')
    clicks++
    messages.success('保存成功')
    await nextTick()
    expect(shownTexts()).toEqual(['保存成功', '保存成功'])
  })
})
