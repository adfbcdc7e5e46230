// The highlight window's summary: the stored one, a fresh extraction, and
// which of its highlights were already inserted as shots.

import { computed, ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import type { JsonObject } from '../../bridge'
import { generateSummary, listHighlights } from '../../service/shots'
import {
  addInsertedRange,
  clearInsertedRanges,
  decodeSummary,
  readInsertedRanges,
  storedSummary,
  type Highlight,
} from './highlight'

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
    // None stored yet is a refusal, and not worth a message.
    const reply = await listHighlights(videoid(), { report: message.error, refused: () => null, thrown: (cause) => '请求错误:' + cause })
    if (!reply.ok) return
    const data = reply.envelope.data
    const list = data && typeof data === 'object' && !Array.isArray(data) ? data.list : undefined
    summary.value = storedSummary(list)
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
    const reply = await generateSummary(body, { report: message.error, refused: '提取高光失败', thrown: (cause) => '请求错误:' + cause })
    extracting.value = false
    if (!reply.ok) return
    const data = reply.envelope.data
    const text = data && typeof data === 'object' && !Array.isArray(data) ? data.summary : undefined
    summary.value = typeof text === 'string' ? text : ''
    message.success('提取高光成功')
  }

  function markInserted(highlight: Highlight) {
    addInsertedRange(localStorage, videoid(), taskid(), highlight.range)
    refreshInserted()
  }

  return { highlights, inserted, extracting, loadStored, extract, markInserted }
}
