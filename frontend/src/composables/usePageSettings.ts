// The application's settings that concern the page, read once before the
// page mounts: local file addresses need the loopback port from the start.

import { readonly, ref } from 'vue'
import { AppPage, type PageSettings } from '../bridge'
import { configureFileServer } from '../lib/fileUrl'

const settings = ref<PageSettings>({
  localPort: 31321,
  websiteUrl: '',
  supportQrUrl: '',
  showcaseUrl: '',
})

/** Reads the settings; on failure the defaults stay and the failure is logged. */
export async function loadPageSettings(): Promise<void> {
  try {
    settings.value = await AppPage.Settings()
    configureFileServer(settings.value.localPort)
  } catch (err) {
    console.error('reading the page settings failed', err)
  }
}

export function usePageSettings() {
  return readonly(settings)
}
