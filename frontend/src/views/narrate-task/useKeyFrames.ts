// The material's key frames for the pickers: listed, generated when there are
// none, regenerated on request. Image addresses carry a cache breaker taken
// when the picker opens (and again after regenerating, since the new frames
// keep the old file names).

import { computed, ref } from 'vue'
import { Core } from '../../bridge'
import { localFileUrl } from '../../lib/fileUrl'
import { errorText } from '../../lib/notify'

export function useKeyFrames(notify: (text: string) => void) {
  const frames = ref<string[]>([])
  const chosen = ref(0)
  const loading = ref(false)
  const cacheBreaker = ref(Date.now())
  let material: { id: number; path: string } | null = null

  const addresses = computed(() => frames.value.map((path) => localFileUrl(path, cacheBreaker.value)))
  const current = computed(() => addresses.value[chosen.value] ?? null)

  async function list(): Promise<string[]> {
    if (!material) return []
    return Core.GetKeyFrameList(material.id)
  }

  async function generate(): Promise<boolean> {
    if (!material) return false
    if (!(await Core.GenerateKeyFrame(material.id, material.path))) {
      notify('生成视频关键帧失败')
      return false
    }
    cacheBreaker.value = Date.now()
    return true
  }

  async function run(work: () => Promise<void>) {
    loading.value = true
    try {
      await work()
    } catch (err) {
      notify(errorText(err))
    } finally {
      loading.value = false
    }
  }

  /** Shows the material's frames, making them first when there are none. */
  function open(id: number, path: string) {
    material = { id, path }
    cacheBreaker.value = Date.now()
    chosen.value = 0
    frames.value = []
    return run(async () => {
      let found = await list()
      if (found.length === 0 && (await generate())) found = await list()
      frames.value = found
    })
  }

  /** "刷新关键帧": new frames from other moments of the video. */
  function refresh() {
    return run(async () => {
      if (await generate()) {
        frames.value = await list()
        chosen.value = 0
      }
    })
  }

  return { frames, addresses, chosen, current, loading, open, refresh }
}
