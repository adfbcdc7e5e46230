// The header's title: the application's name, a blank and its version.

import { ref } from 'vue'
import { AppConfig } from '../bridge'

export function useAppTitle() {
  const title = ref('')

  Promise.all([AppConfig.GetAppName(), AppConfig.GetVersion()])
    .then(([name, version]) => {
      title.value = `${name} ${version}`
    })
    .catch((err: unknown) => console.error('reading the title failed', err))

  return { title }
}
