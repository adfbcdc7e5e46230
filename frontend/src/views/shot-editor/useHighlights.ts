// The highlight window's summary: the stored one, a fresh extraction, and
// which of its highlights were already inserted as shots.

import { computed, ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import { HttpApi, type JsonObject } from '../../bridge'
import {
  addInsertedRange,
  clearInsertedRanges,
  decodeSummary,
  readInsertedRanges,
  storedSummary,
  type Highlight,
} from './highlight'

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}

/** The script model (0 while none is chosen) and its chosen channels. */
export type ModelChoice = { modelId: number; channelIds: number[] }

export function useHighlights(videoid: () => number, taskid: () => number) {
  const message = useMessage()
  const summary = ref('')
  const inserted = ref<string[]>([])
  const extracting = ref(false)
  const highlights = computed<Highlight[]>(() => decodeSummary(summary.value))

  function refreshInserted() {
    inserted.value = readInsertedRanges(localStorage, videoid(), taskid())
  }

  async function loadStored() {
    refreshInserted()
    try {
      const answer = await HttpApi.POST('/aigc/narrate/gethighlightlist', { id: videoid() })
      if (answer.status !== 2) return
      const data = answer.data
      const list = data && typeof data === 'object' && !Array.isArray(data) ? data.list : undefined
      summary.value = storedSummary(list)
    } catch (err) {
      message.error('请求错误:' + errorText(err))
    }
  }

  async function extract(choice: ModelChoice) {
    if (!choice.modelId) {
      message.warning('请选择 AI 模型')
      return
    }
    clearInsertedRanges(localStorage, videoid(), taskid())
    refreshInserted()
    const body: JsonObject = { id: videoid(), model_id: choice.modelId, force: false }
    if (choice.channelIds.length > 0) body.channel = JSON.stringify(choice.channelIds)
    extracting.value = true
    try {
      const answer = await HttpApi.POST('/aigc/narrate/generatesummary', body)
      const data = answer.data
      if (answer.status === 2) {
        const text = data && typeof data === 'object' && !Array.isArray(data) ? data.summary : undefined
        summary.value = typeof text === 'string' ? text : ''
        message.success('提取高光成功')
      } else {
        message.error(answer.msg || '提取高光失败')
      }
    } catch (err) {
      message.error('请求错误:' + errorText(err))
    } finally {
      extracting.value = false
    }
  }

  function markInserted(highlight: Highlight) {
    addInsertedRange(localStorage, videoid(), taskid(), highlight.range)
    refreshInserted()
  }

  return { highlights, inserted, extracting, loadStored, extract, markInserted }
}
