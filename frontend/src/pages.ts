// The pages of the side menu. The first one is the start page.

import type { Component } from 'vue'
import IconFilm from './components/icons/IconFilm.vue'
import IconHelp from './components/icons/IconHelp.vue'
import IconSettings from './components/icons/IconSettings.vue'
import HelpView from './views/help/HelpView.vue'
import NarrateView from './views/NarrateView.vue'
import SettingsView from './views/settings/SettingsView.vue'

export type PageKey = 'narrate' | 'settings' | 'help'

export type Page = {
  key: PageKey
  label: string
  icon: Component
  view: Component
}

export const pages: readonly Page[] = [
  { key: 'narrate', label: '影视解说', icon: IconFilm, view: NarrateView },
  { key: 'settings', label: '设置中心', icon: IconSettings, view: SettingsView },
  { key: 'help', label: '帮助中心', icon: IconHelp, view: HelpView },
]

export const startPage: PageKey = 'narrate'
