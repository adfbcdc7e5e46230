// The settings page's state and actions: read on display, GPU detection,
// folder clean-up, the codec package, and saving with its rules.

import { ref } from 'vue'
import { useDialog } from 'naive-ui'
import { useMessage } from './useMessage'
import { AppConfig, Core, Runtime, type Config } from '../bridge'
import { errorText } from '../lib/notify'
import { clampConcurrency, configToSave, windowSizeError } from '../lib/settingsRules'
import { useBusy } from './useBusy'

/** The HEVC decoder bundle shipped beside the application. */
const HEVC_PACKAGE = 'HEVC\\HEVC VideoExtension_2.1.41.0.AppxBundle'

export function useSettingsForm() {
  const message = useMessage()
  const dialog = useDialog()
  const busy = useBusy()
  const form = ref<Config | null>(null)
  /** The concurrency as stored, to tell whether a save changed it. */
  let storedConcurrency = 1

  async function load(): Promise<void> {
    try {
      const config = await AppConfig.GetConfig()
      storedConcurrency = clampConcurrency(config.concurrency)
      form.value = { ...config, concurrency: storedConcurrency }
    } catch (err) {
      message.error(`读取配置失败：${errorText(err)}`)
    }
  }

  async function setGpu(on: boolean): Promise<void> {
    const current = form.value
    if (!current) return
    if (!on) {
      Object.assign(current, { gpuup: false, cv: '' })
      return
    }
    current.gpuup = true
    try {
      const encoder = await busy.run('正在检测GPU加速器，请稍候...', () => Core.DetectGPUAcceleration())
      if (encoder === '') {
        Object.assign(current, { gpuup: false, cv: '' })
        message.warning('未检测到GPU加速器，无法开启GPU加速')
        return
      }
      current.cv = encoder
    } catch (err) {
      Object.assign(current, { gpuup: false, cv: '' })
      message.error(`检测GPU加速器失败：${errorText(err)}`)
    }
  }

  function clearFolder(folder: 'temp' | 'output'): void {
    dialog.warning({
      title: '提示',
      content: folder === 'temp' ? '是否确认清理所有缓存？' : '是否确认清理所有输出文件？',
      positiveText: '确认',
      negativeText: '取消',
      onPositiveClick: async () => {
        try {
          await busy.run(undefined, () => AppConfig.ClearTemp(folder))
          message.success('清除成功')
        } catch (err) {
          console.error(`clearing ${folder} failed`, err)
          message.error('清除失败')
        }
      },
    })
  }

  async function installDecoder(): Promise<void> {
    try {
      await busy.run('正在安装高清解码器，请稍候...', () => Core.InstallAppxPackage(HEVC_PACKAGE))
      message.success('高清解码器安装成功！')
    } catch (err) {
      message.error(`安装高清解码器失败: ${errorText(err) || '未知错误'}`)
    }
  }

  async function save(): Promise<void> {
    const current = form.value
    if (!current) return
    const refusal = windowSizeError(current.width, current.height)
    if (refusal) {
      message.error(refusal)
      return
    }
    const record = configToSave(current)
    try {
      const error = await busy.run(undefined, () => AppConfig.SaveConfig(record))
      if (error !== '') {
        message.error(`保存配置失败：${error}`)
        return
      }
    } catch (err) {
      message.error(`保存配置失败：${errorText(err)}`)
      return
    }
    form.value = { ...record }
    Runtime.Window.SetSize(record.width, record.height).catch((err: unknown) => console.error('resizing failed', err))
    if (record.concurrency !== storedConcurrency) {
      storedConcurrency = record.concurrency
      dialog.info({ title: '提示', content: '并发数已修改，请重启软件以生效', positiveText: '确定' })
    } else {
      message.success('保存配置成功')
    }
  }

  return { form, load, setGpu, clearFolder, installDecoder, save }
}
