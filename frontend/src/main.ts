import { createApp } from 'vue'
import App from './App.vue'
import { Runtime } from './bridge/runtime'
import { setLocalFiles } from './lib/fileUrl'
import './styles.css'

// Local file addresses need the run's key; screens built before it arrives
// update themselves once it is set.
Runtime.LocalFiles()
  .then((files) => setLocalFiles(files.address, files.key))
  .catch((err) => console.error('local files are not available', err))

createApp(App).mount('#app')
