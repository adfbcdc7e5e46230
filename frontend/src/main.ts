import { createApp } from 'vue'
import App from './App.vue'
import { loadStartTheme } from './composables/useFrameStart'
import { loadPageSettings } from './composables/usePageSettings'
import './styles.css'

void Promise.all([loadPageSettings(), loadStartTheme()]).then(() => createApp(App).mount('#app'))
