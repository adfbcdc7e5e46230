// The voices cloned on the service and the samples of the local library.

import { ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import { Core, type SavedVoice } from '../../bridge'
import { errorText } from '../../lib/notify'
import { deleteClonedVoice, listClonedVoices } from '../../service/library'
import { clonedVoiceFromService, type ClonedVoice } from './clone'

export function useClonedVoices() {
  const message = useMessage()
  const cloned = ref<ClonedVoice[]>([])
  const saved = ref<SavedVoice[]>([])
  const loading = ref(false)

  async function loadCloned() {
    loading.value = true
    const reply = await listClonedVoices({ report: message.error, refused: '加载失败', thrown: '加载克隆音色列表失败' })
    loading.value = false
    if (reply.ok) cloned.value = (Array.isArray(reply.envelope.list) ? reply.envelope.list : []).map(clonedVoiceFromService)
  }

  async function deleteCloned(voice: ClonedVoice) {
    const reply = await deleteClonedVoice(voice.id, { report: message.error, refused: '删除失败', thrown: '删除失败' })
    if (!reply.ok) return
    message.success('删除成功')
    await loadCloned()
  }

  async function loadSaved() {
    try {
      saved.value = await Core.GetSavedVoices()
    } catch (err) {
      saved.value = []
      message.error('读取我的历史失败: ' + errorText(err))
    }
  }

  async function deleteSaved(voice: SavedVoice) {
    try {
      await Core.DeleteSavedVoice(voice.id)
      message.success('删除成功')
    } catch {
      message.error('删除失败')
    }
    await loadSaved()
  }

  return { cloned, saved, loading, loadCloned, deleteCloned, loadSaved, deleteSaved }
}
