import { createApp } from 'vue'
import App from './App.vue'
import { loadPageSettings } from './composables/usePageSettings'
import './styles.css'

void loadPageSettings().then(() => createApp(App).mount('#app'))
