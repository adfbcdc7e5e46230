// The material's dialogue lines, read from its detail, and which are selected.

import { computed, ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import { materialDetail } from '../../service/materials'
import { dialogueLines, timeLine, type TimedLine } from './dialogueLine'

export function useDialogueLines(materialId: () => number | undefined) {
  const message = useMessage()
  const lines = ref<TimedLine[]>([])
  const selected = ref<Set<number>>(new Set())
  const loading = ref(false)

  const allSelected = computed(() => lines.value.length > 0 && selected.value.size === lines.value.length)
  const selectedLines = computed(() => lines.value.filter((_, index) => selected.value.has(index)))

  async function load() {
    lines.value = []
    selected.value = new Set()
    const id = materialId()
    if (!id) return
    loading.value = true
    const reply = await materialDetail(id, false, { report: message.error, refused: '获取台词失败', thrown: (cause) => '获取台词失败: ' + cause })
    loading.value = false
    if (!reply.ok) return
    const data = reply.envelope.data
    const scripts = data && typeof data === 'object' && !Array.isArray(data) ? data.scripts : undefined
    lines.value = dialogueLines(scripts).flatMap((line) => timeLine(line) ?? [])
  }

  function toggle(index: number, on: boolean) {
    const next = new Set(selected.value)
    if (on) next.add(index)
    else next.delete(index)
    selected.value = next
  }

  function toggleAll() {
    selected.value = allSelected.value ? new Set() : new Set(lines.value.map((_, index) => index))
  }

  return { lines, selected, selectedLines, allSelected, loading, load, toggle, toggleAll }
}
