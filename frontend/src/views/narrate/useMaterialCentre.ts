// State and actions of the material centre: the listed materials, filters,
// selection, the submission queue, deletion and the backend's events.

import { computed, reactive, ref, shallowRef, triggerRef } from 'vue'
import type { Ref } from 'vue'
import { useDialog } from 'naive-ui'
import { useMessage } from '../../composables/useMessage'
import { Core } from '../../bridge'
import { useBackendEvents } from '../../composables/useBackendEvents'
import { canParse, narratable, needingParse, selectionAfter, toggleSelectAll } from '../../lib/materialRules'
import type { ListingCause } from '../../lib/materialRules'
import { mergeChanges } from '../../lib/changeMerge'
import type { Notifier } from '../../lib/notify'
import { applyChange, ParseStatus, readMaterial, readMaterialChange, readMaterialClass } from '../../lib/records'
import type { Material, MaterialChange, MaterialClass } from '../../lib/records'
import { SubmissionQueue } from '../../lib/submissionQueue'
import { readSubmissionProgress } from '../../lib/submissionProgress'
import type { SubmissionProgress } from '../../lib/submissionProgress'
import { readItems, totalOf } from '../../service/lists'
import * as service from '../../service/materials'

/** Materials listed on one page of the centre. */
export const materialPageSize = 10

export function useMaterialCentre(shown: Ref<boolean>) {
  const message = useMessage()
  const dialog = useDialog()
  const notify: Notifier = message
  /** How the centre's requests show a failure: the service's msg, or the error after "提交错误:". */
  const display = { report: message.error, thrown: (cause: string) => `提交错误:${cause}` }

  const materials = ref<Material[]>([])
  const total = ref(0)
  const page = ref(1)
  const keyword = ref('')
  const classid = ref<number | null>(null)
  const classes = ref<MaterialClass[]>([])
  const loading = ref(false)
  const selected = reactive(new Set<number>())

  /** Bumped whenever the queue changes, so that "处理中" corners follow it. */
  const queueVersion = shallowRef(0)
  const queue = new SubmissionQueue({
    refresh: async (id) => {
      await list()
      return materials.value.find((m) => m.id === id)
    },
    submit: (m) => Core.ParseVideo(m.id, m.path, m.parsedata ?? ''),
    setParseStatus: (id, status) => applyChange(materials.value, { id, parsestatus: status }),
    unselect: (id) => selected.delete(id),
    notify,
    onChange: () => triggerRef(queueVersion),
  })

  function isQueued(id: number): boolean {
    void queueVersion.value
    return queue.has(id)
  }

  /** A waiting material's place in the submission queue, from 1; 0 when it is not waiting. */
  function queuePlace(id: number): number {
    void queueVersion.value
    return queue.place(id)
  }

  /** The last progress reported for each material being submitted. */
  const progress = reactive(new Map<number, SubmissionProgress>())

  const selectedMaterials = computed(() => materials.value.filter((m) => selected.has(m.id)))

  function replaceSelection(next: ReadonlySet<number>): void {
    selected.clear()
    for (const id of next) selected.add(id)
  }

  /** Lists the current page; a new page or search starts with nothing selected. */
  async function list(cause: ListingCause = 'listed'): Promise<void> {
    if (cause === 'view') replaceSelection(selectionAfter('view', selected, []))
    loading.value = true
    const reply = await service.listMaterials(
      { page: page.value, size: materialPageSize, keyword: keyword.value, classid: classid.value ?? 0 },
      { ...display, refused: (answer) => answer.msg },
    )
    loading.value = false
    if (!reply.ok) return
    const listed = readItems(reply.envelope, readMaterial)
    materials.value = listed
    total.value = totalOf(reply.envelope)
    replaceSelection(selectionAfter('listed', selected, listed))
  }

  async function listClasses(): Promise<void> {
    const reply = await service.listClasses({ ...display, refused: (answer) => answer.msg })
    if (reply.ok) classes.value = readItems(reply.envelope, readMaterialClass)
  }

  function search(): void {
    page.value = 1
    void list('view')
  }

  function changePage(next: number): void {
    page.value = next
    void list('view')
  }

  function selectAll(): void {
    const result = toggleSelectAll(materials.value, selected)
    replaceSelection(result.selected)
    message.info(result.message)
  }

  function toggle(id: number, on: boolean): void {
    if (on) selected.add(id)
    else selected.delete(id)
  }

  function startQueue(): void {
    void queue.start()
  }

  /** Queues newly added materials when "立即解析" is on. */
  function queueAdded(added: Material[]): void {
    const count = queue.add(added)
    if (count === 0) return
    message.info(`已将 ${count} 个视频加入解析队列`)
    startQueue()
  }

  function parseOne(material: Material): void {
    if (queue.has(material.id)) {
      message.warning('该视频已在队列处理中,请勿重复提交')
      return
    }
    if (material.parsestatus === ParseStatus.Parsing) {
      message.warning('该视频正在解析中,请勿重复提交')
      return
    }
    queue.add([material])
    message.info('已将视频加入解析队列')
    startQueue()
  }

  function confirmParse(material: Material): void {
    dialog.info({
      title: '提示',
      content: '是否确认解析该素材?',
      positiveText: '确定',
      negativeText: '取消',
      onPositiveClick: () => parseOne(material),
    })
  }

  function parseSelected(): void {
    const candidates = needingParse(selectedMaterials.value)
    if (candidates.length === 0) {
      message.warning('选中的视频中没有需要解析的(已解析或解析中的视频将被跳过)')
      return
    }
    const count = queue.add(candidates)
    if (count === 0) {
      message.warning('选中的视频已在队列处理中')
      return
    }
    message.info(`已将 ${count} 个视频加入解析队列`)
    startQueue()
  }

  /** The selected materials a narration task can start from; warns when there are none. */
  function narratableSelection(): Material[] {
    const ready = narratable(selectedMaterials.value)
    if (ready.length === 0) message.warning('选中的视频中没有已解析的（正有解析中的视频将被跳过）')
    return ready
  }

  function confirmRemove(material: Material): void {
    dialog.warning({
      title: '提示',
      content: '是否确认移除该素材?(对原文件无影响)',
      positiveText: '确定',
      negativeText: '取消',
      onPositiveClick: async () => {
        const reply = await service.deleteMaterial(material.id, { ...display, refused: '删除失败' })
        if (!reply.ok) return
        message.success(reply.envelope.msg || '删除成功')
        selected.delete(material.id)
        await list()
      },
    })
  }

  function confirmDeleteSelected(): void {
    const ids = [...selected]
    dialog.warning({
      title: '批量删除确认',
      content: `确定要删除选中的 ${ids.length} 个视频吗?（对原文件无影响）`,
      positiveText: '确定',
      negativeText: '取消',
      onPositiveClick: async () => {
        let succeeded = 0
        let failed = 0
        for (const id of ids) {
          // Counted, not shown one by one.
          const reply = await service.deleteMaterial(id, { thrown: '' })
          if (reply.ok) succeeded++
          else failed++
        }
        if (succeeded > 0) message.success(`成功删除 ${succeeded} 个视频`)
        if (failed > 0) message.error(`删除 ${failed} 个视频失败`)
        selected.clear()
        await list()
      },
    })
  }

  function confirmClearAll(): void {
    dialog.error({
      title: '一键清空确认',
      content: '确定要清空所有素材、任务和分镜吗？此操作不可恢复！',
      positiveText: '确定清空',
      negativeText: '取消',
      onPositiveClick: async () => {
        const reply = await service.clearAll({ ...display, refused: '清空失败' })
        if (!reply.ok) return
        message.success('清空成功')
        page.value = 1
        await list('view')
      },
    })
  }

  const takeChange = mergeChanges((changes: MaterialChange[]) => {
    for (const change of changes) applyChange(materials.value, change)
  })

  useBackendEvents(shown, {
    parseVideo: (data) => {
      const reported = readSubmissionProgress(data)
      if (reported) {
        progress.set(reported.id, reported.progress)
        return
      }
      const change = readMaterialChange(data)
      const status = typeof data === 'object' && data !== null && !Array.isArray(data) ? data.status : undefined
      if (!change) return
      // The submission has ended either way; its bar goes.
      if (status === 2 || status === 3) progress.delete(change.id)
      if (status !== 2) return
      takeChange({ id: change.id, status: 1, parsestatus: ParseStatus.Parsing })
    },
    changeMaterial: (data) => {
      const change = readMaterialChange(data)
      if (change) takeChange(change)
    },
  })

  return {
    materials,
    total,
    page,
    keyword,
    classid,
    classes,
    loading,
    selected,
    selectedMaterials,
    isQueued,
    queuePlace,
    progress,
    canParse,
    list,
    listClasses,
    search,
    changePage,
    selectAll,
    toggle,
    queueAdded,
    confirmParse,
    parseSelected,
    narratableSelection,
    confirmRemove,
    confirmDeleteSelected,
    confirmClearAll,
  }
}
