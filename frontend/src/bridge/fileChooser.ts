// Browser mode has no desktop file dialog: the bridge answers the file
// dialog calls with an in-page chooser that browses the backend's folders.

import { computed, createApp, defineComponent, h, ref } from 'vue'
import { NConfigProvider, darkTheme } from 'naive-ui'
import FileChooser from '../components/FileChooser.vue'
import { offeredEntries } from './fileFilter'
import { Runtime } from './runtime'
import type { DialogOptions, FolderListing } from './types'

const dark = ref(false)

/** The chooser follows the frame's theme ("dark" or anything else for light). */
export function setDialogTheme(theme: string): void {
  dark.value = theme === 'dark'
}

/** Shows the chooser; resolves with the chosen paths, [] when cancelled. */
export function chooseFiles(options: DialogOptions, multiple: boolean): Promise<string[]> {
  return new Promise((resolve) => {
    const container = document.body.appendChild(document.createElement('div'))

    const listing = ref<FolderListing>({ path: '', parent: '', entries: [] })
    const loading = ref(false)
    const error = ref('')
    // Only the latest listing counts when the user clicks faster than the backend answers.
    let latest = 0

    async function open(dir: string) {
      const request = ++latest
      loading.value = true
      error.value = ''
      try {
        const result = await Runtime.Files.List(dir)
        if (request === latest) listing.value = result
      } catch (err) {
        if (request === latest) error.value = `无法打开文件夹：${err instanceof Error ? err.message : String(err)}`
      } finally {
        if (request === latest) loading.value = false
      }
    }

    const entries = computed(() => offeredEntries(listing.value.entries, options))

    const app = createApp(
      defineComponent({
        setup() {
          void open(options.defaultDirectory ?? '')
          return () =>
            h(NConfigProvider, { theme: dark.value ? darkTheme : null }, () =>
              h(FileChooser, {
                title: options.title || (multiple ? '选择文件（可多选）' : '选择文件'),
                path: listing.value.path,
                parent: listing.value.parent,
                entries: entries.value,
                multiple,
                loading: loading.value,
                error: error.value,
                onOpen: (dir: string) => void open(dir),
                onChoose: finish,
                onCancel: () => finish([]),
              }),
            )
        },
      }),
    )

    function finish(paths: string[]) {
      app.unmount()
      container.remove()
      resolve(paths)
    }

    app.mount(container)
  })
}
