// The voices cloned on the service and the samples of the local library.

import { ref } from 'vue'
import { useMessage } from '../../composables/useMessage'
import { Core, HttpApi, type SavedVoice } from '../../bridge'
import { clonedVoiceFromService, type ClonedVoice } from './clone'

/** The clone family of service paths answers 200 for success. */
const cloneSuccess = 200

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}

export function useClonedVoices() {
  const message = useMessage()
  const cloned = ref<ClonedVoice[]>([])
  const saved = ref<SavedVoice[]>([])
  const loading = ref(false)

  async function loadCloned() {
    loading.value = true
    try {
      const answer = await HttpApi.POST('/aigc/voice/clonelist', { page: 1, size: 20 })
      if (answer.status === cloneSuccess) {
        cloned.value = (Array.isArray(answer.list) ? answer.list : []).map(clonedVoiceFromService)
      } else {
        message.error(answer.msg || '加载失败')
      }
    } catch {
      message.error('加载克隆音色列表失败')
    } finally {
      loading.value = false
    }
  }

  async function deleteCloned(voice: ClonedVoice) {
    try {
      const answer = await HttpApi.POST('/aigc/voice/clonedelete', { id: voice.id })
      if (answer.status === cloneSuccess) {
        message.success('删除成功')
        await loadCloned()
      } else {
        message.error(answer.msg || '删除失败')
      }
    } catch {
      message.error('删除失败')
    }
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
