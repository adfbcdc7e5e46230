// The task dialog's screen state: opening in either mode, the presets, and
// sending the tasks.

import { reactive, ref } from 'vue'
import { AppConfig, type JsonObject } from '../../bridge'
import { errorText } from '../../lib/notify'
import { materialDetail } from '../../service/materials'
import { addTask, getTask } from '../../service/tasks'
import {
  batchFailureText,
  batchSummary,
  buildRequest,
  loadTask,
  newTaskState,
  readDetectedBand,
  withDetectedBand,
  withSourceDuration,
  type TaskMaterial,
  type TaskState,
} from './taskModel'
import {
  applyPreset,
  makePreset,
  parsePresetDocument,
  presetDocumentText,
  withPreset,
  withoutPreset,
  type PresetDocument,
} from './presets'
import { asObject } from './readJson'

export type Notice = { type: 'success' | 'error' | 'warning'; text: string }

export function useNarrateTask(notify: (notice: Notice) => void) {
  const showError = (text: string) => notify({ type: 'error', text })

  // Typed through `object`: unwrapping the recursive JSON types is too deep for the checker.
  const state = reactive<object>(newTaskState()) as TaskState
  const loading = ref(false)
  const presets = ref<PresetDocument>({ others: {}, configs: [] })
  /** why the stored presets could not be read; saving is refused while set */
  const presetsError = ref<string | null>(null)
  /** bumped whenever the model and channels are handed over anew */
  const handover = ref(0)

  function replaceState(next: TaskState) {
    Object.assign(state, next)
    handover.value++
  }

  async function loadPresets() {
    try {
      const parsed = parsePresetDocument(await AppConfig.GetClipConfigs())
      if (parsed.ok) {
        presets.value = parsed.value
        presetsError.value = null
      } else {
        presets.value = { others: {}, configs: [] }
        presetsError.value = parsed.error
        notify({ type: 'error', text: `加载配置失败: ${parsed.error}` })
      }
    } catch (err) {
      presetsError.value = errorText(err)
      notify({ type: 'error', text: `加载配置失败: ${errorText(err)}` })
    }
  }

  /** The material record of "/aigc/material/detail", or null when it could not be had. */
  async function materialRecord(materialId: number): Promise<JsonObject | null> {
    const reply = await materialDetail(materialId, true, {
      report: showError,
      refused: (answer) => answer.msg,
      thrown: (cause) => `获取素材错误:${cause}`,
    })
    if (!reply.ok) return null
    return asObject(asObject(reply.envelope.data)?.video)
  }

  async function openNew(materials: TaskMaterial[]) {
    replaceState(newTaskState(materials))
    loading.value = true
    try {
      await loadPresets()
      if (materials.length === 1) {
        const video = await materialRecord(materials[0].id)
        withSourceDuration(state, typeof video?.duration === 'number' ? video.duration : null)
        withDetectedBand(state, readDetectedBand(video?.subtitleband))
      }
    } finally {
      loading.value = false
    }
  }

  /** Loads the task; false when it could not be loaded. */
  async function openEdit(taskId: number): Promise<boolean> {
    replaceState(newTaskState())
    loading.value = true
    const reply = await getTask(taskId, { report: showError, refused: '获取任务失败', thrown: (cause) => `提交错误:${cause}` })
    loading.value = false
    if (!reply.ok) return false
    const task = asObject(asObject(reply.envelope.data)?.task)
    if (!task) {
      showError(reply.envelope.msg || '获取任务失败')
      return false
    }
    replaceState(loadTask(task))
    return true
  }

  async function storePresets(next: PresetDocument, done: string, failed: string): Promise<boolean> {
    try {
      const answer = await AppConfig.SaveClipConfigs(presetDocumentText(next))
      if (answer !== '') {
        notify({ type: 'error', text: `${failed}${answer}` })
        return false
      }
      presets.value = next
      notify({ type: 'success', text: done })
      return true
    } catch (err) {
      notify({ type: 'error', text: `${failed}${errorText(err)}` })
      return false
    }
  }

  function savePreset(name: string): Promise<boolean> {
    if (presetsError.value !== null) {
      notify({ type: 'error', text: `保存配置失败: ${presetsError.value}` })
      return Promise.resolve(false)
    }
    const preset = makePreset(state, name, new Date(), presets.value.configs)
    return storePresets(withPreset(presets.value, preset), '配置保存成功', '保存配置失败: ')
  }

  function deletePreset(id: number): Promise<boolean> {
    return storePresets(withoutPreset(presets.value, id), '配置已删除', '删除配置失败: ')
  }

  function choosePreset(preset: JsonObject) {
    const result = applyPreset(state, preset)
    if (!result.ok) {
      notify({ type: 'error', text: `加载配置失败: ${result.error}` })
      return
    }
    handover.value++
    notify({ type: 'success', text: '配置加载成功' })
  }

  /** Sends the edited task, or one new task per material; true when the dialog may close. */
  async function submit(): Promise<boolean> {
    if (state.taskId !== null) {
      const reply = await addTask(buildRequest(state), {
        report: showError,
        refused: (answer) => `保存失败: ${answer.msg}`,
        thrown: (cause) => `提交错误:${cause}`,
      })
      if (reply.ok) notify({ type: 'success', text: '保存成功' })
      return reply.ok
    }
    let succeeded = 0
    let failed = 0
    for (const [index, material] of state.materials.entries()) {
      const reply = await addTask(buildRequest(state, material), {
        report: showError,
        refused: (answer) => batchFailureText(index + 1, { refused: answer.msg }),
        thrown: (cause) => batchFailureText(index + 1, { thrown: cause }),
      })
      if (reply.ok) succeeded++
      else failed++
    }
    for (const line of batchSummary(succeeded, failed)) notify(line)
    return true
  }

  return { state, loading, presets, handover, openNew, openEdit, savePreset, deletePreset, choosePreset, submit }
}
