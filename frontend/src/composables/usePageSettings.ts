// The application's settings that concern the page, read once before the
// page mounts: local file addresses need the loopback port and this run's
// key from the start.

import { readonly, ref } from 'vue'
import { AppPage, Runtime, type PageSettings } from '../bridge'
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
    const [page, files] = await Promise.all([AppPage.Settings(), Runtime.LocalFiles()])
    settings.value = page
    configureFileServer(page.localPort, files.key)
  } catch (err) {
    console.error('reading the page settings failed', err)
  }
}

export function usePageSettings() {
  return readonly(settings)
}
