// The update check the header runs once per page load, the update drawer's
// state, and the one action behind "立即更新" and "官方网站": start the
// updater when the update names files, otherwise open the maker's web site.

import { ref } from 'vue'
import { useMessage } from './useMessage'
import { AppConfig, Core, Runtime } from '../bridge'
import { errorText } from '../lib/notify'
import { newestVersion } from '../service/library'
import { hasUpdateFiles, isNewerVersion, type UpdateInfo } from '../lib/version'
import { usePageSettings } from './usePageSettings'

const update = ref<UpdateInfo | null>(null)
const runningVersion = ref('')
const drawerOpen = ref(false)
let checked = false

export function useUpdateCheck() {
  const message = useMessage()
  const settings = usePageSettings()

  /** Asks the service for the newest version; opens the drawer once when it is newer. Failures change nothing. */
  async function check(): Promise<void> {
    if (checked) return
    checked = true
    try {
      runningVersion.value = await AppConfig.GetVersion()
      const reply = await newestVersion<UpdateInfo>({ report: (text) => console.error('update check failed', text), refused: () => null, thrown: (cause) => cause })
      const offered = reply.ok ? reply.envelope.data : undefined
      if (!offered || typeof offered.version !== 'string') return
      if (!isNewerVersion(offered.version, runningVersion.value)) return
      update.value = offered
      drawerOpen.value = true
    } catch (err) {
      console.error('update check failed', err)
    }
  }

  async function updateOrOpenWebsite(): Promise<void> {
    try {
      if (hasUpdateFiles(update.value)) {
        await Core.RunUpdateProgram(update.value.update_files)
      } else {
        await Runtime.Browser.OpenURL(settings.value.websiteUrl)
      }
    } catch (err) {
      message.error(errorText(err))
    }
  }

  return { update, runningVersion, drawerOpen, check, updateOrOpenWebsite }
}
