// Library voices as the voice chooser reads them.

import type { Envelope, JsonValue } from '../../bridge'
import { asObject } from './readJson'
import { itemsOf } from '../../service/lists'

export type LibraryVoice = { id: number; name: string; pt: number | null; demo: string }

export const voicePageSize = 20

export function readVoiceItem(item: JsonValue | undefined): LibraryVoice | null {
  const voice = asObject(item)
  if (!voice || typeof voice.id !== 'number') return null
  return {
    id: voice.id,
    name: typeof voice.name === 'string' && voice.name !== '' ? voice.name : `音色 ${voice.id}`,
    pt: typeof voice.pt === 'number' ? voice.pt : null,
    demo: typeof voice.demo === 'string' ? voice.demo : '',
  }
}

/** One voice of "/aigc/voice/get": `data`, `data.voice` or the first list item. */
export function readOneVoice(envelope: Envelope): LibraryVoice | null {
  const data = asObject(envelope.data)
  return readVoiceItem(data ?? undefined) ?? readVoiceItem(data?.voice) ?? readVoiceItem(itemsOf(envelope)[0])
}
