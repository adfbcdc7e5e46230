// Records of the voice-cloning screens and their readers.

/** The clone chosen for a narration task, handed to the task dialog. */
export type ChosenClone = {
  id: number
  local_path: string
  /** the service's clone_file_name: what a narration task refers to */
  clone_name: string
  name: string
  emo_audio?: string
}

/** A voice cloned on the service. */
export type ClonedVoice = {
  id: number
  /** the given name, else the clone's file name */
  name: string
  /** the sample on this machine */
  local_path: string
  clone_file_name: string
  created_at: string
}

type Fields = Record<string, unknown>

function fields(value: unknown): Fields {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Fields) : {}
}

function text(value: unknown): string {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

function whole(value: unknown): number {
  const number = typeof value === 'string' ? Number(value) : value
  return typeof number === 'number' && Number.isFinite(number) ? number : 0
}

/** One item of "/aigc/voice/clonelist". */
export function clonedVoiceFromService(record: unknown): ClonedVoice {
  const item = fields(record)
  const cloneFileName = text(item.clone_file_name)
  return {
    id: whole(item.id),
    name: text(item.name) || cloneFileName,
    local_path: text(item.local_path),
    clone_file_name: cloneFileName,
    created_at: text(item.created_at),
  }
}

/** The clone a cloned voice or a clone answer makes. */
export function chosenFrom(record: unknown): ChosenClone {
  const voice = clonedVoiceFromService(record)
  return { id: voice.id, local_path: voice.local_path, clone_name: voice.clone_file_name, name: voice.name }
}

/** The name a clone is shown with. */
export function cloneLabel(clone: ChosenClone): string {
  return clone.name || clone.clone_name
}

/** The name of a sample cloned again from the library without a name of its own. */
export function historyCloneName(name: string, now: Date): string {
  const trimmed = name.trim()
  return trimmed || `克隆_${now.getTime()}`
}
