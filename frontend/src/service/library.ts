// Paths of what the service offers to choose from: subtitle styles, fonts,
// voices (the library's and the cloned ones), script models and their
// channels, and the newest version of the application.

import { request, type Display } from './request'

export const listSubtitleStyles = (display: Display) => request('/aigc/config/subtitle', { from: 'soft' }, display)

export const listFonts = (display: Display) => request('/aigc/config/fontlist', { page: 1, size: 20 }, display)

export const newestVersion = <T>(display: Display) => request<T>('/aigc/config/version', { from: 'soft' }, display)

export const getVoice = (id: number, display: Display) => request('/aigc/voice/get', { id }, display)

export const listVoices = (page: number, size: number, display: Display) =>
  request('/aigc/voice/list', { pt: 5, cateid: null, page, size, ismy: false }, display)

export const listClonedVoices = (display: Display) => request('/aigc/voice/clonelist', { page: 1, size: 20 }, display)

export const deleteClonedVoice = (id: number, display: Display) => request('/aigc/voice/clonedelete', { id }, display)

export const listModels = (display: Display) => request('/aigc/models/namelist', { from: 'soft' }, display)

export const listChannels = (modelId: number, display: Display) => request('/aigc/models/channellist', { model_id: modelId }, display)
