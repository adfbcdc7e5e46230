// Records that cross the bridge, under the JSON keys the backend uses.
// Whole numbers that the backend keeps as 64-bit integers arrive as JS numbers.

export type JsonValue = string | number | boolean | null | JsonValue[] | JsonObject
// `undefined` members are allowed so that records with optional keys fit;
// JSON encoding leaves such keys out.
export type JsonObject = { [key: string]: JsonValue | undefined }

/** The user's settings (config.yaml). */
export type Config = {
  width: number
  height: number
  /** "dark" or "light" */
  theme: string
  modelname: string
  gpuup: boolean
  /** name of the detected GPU video encoder */
  cv: string
  openproxy: boolean
  /** narration tasks run at once, 1 to 5 */
  concurrency: number
}

/** Result the backend builds itself: status 2 success, 1 failure. */
export type Resp<T extends JsonValue = JsonValue> = {
  msg: string
  status: number
  data?: T
}

/**
 * The service's reply envelope: status 2 success, 99 sign-in missing or
 * expired, anything else a failure described by msg. Generic calls that fail
 * before the service answers give a Resp with status 1 in the same shape.
 */
export type Envelope<T = JsonValue, L = JsonValue> = {
  status: number
  msg: string
  data?: T
  id?: number
  total?: number
  list?: L
}

/** The signed-in user as the service describes it. */
export type UserInfo = {
  id: number
  acc: string
  status: number
  name: string
  phone: string
  card: string
  live: number
  last: number
  last_ip: string
  groupID: string
  modelname: string
  modelid: number
  date?: string
  /** announcement shown in the header */
  notice: string
}

/** One filter of a file dialog; patterns are separated by ";" ("*.mp3;*.wav"). */
export type FileFilter = {
  displayName?: string
  pattern: string
}

/** Options of the open-file dialogs; every key may be left out. */
export type DialogOptions = {
  title?: string
  defaultDirectory?: string
  defaultFilename?: string
  filters?: FileFilter[]
  showHiddenFiles?: boolean
  canCreateDirectories?: boolean
  resolvesAliases?: boolean
  treatPackagesAsDirectories?: boolean
}

/** One sample of the local voice library. */
export type SavedVoice = {
  id: string
  name: string
  file_name: string
  file_path: string
  /** Unix time in seconds */
  create_at: number
}

/** Result of Update.CheckUpdate. */
export type Tag = {
  name: string
  tag_name: string
  body: string
}

/** A narration task to queue: its id and whether speech must be synthesized. */
export type NarrateTaskInfo = {
  id: number
  speek: boolean
}

/** Result of Core.BlurSubtitle. */
export type BlurResult = {
  status: number
  path: string
}

export type FilesData = {
  id: number
  url: string
}

export type UploadFiles = {
  video_files: FilesData[] | null
  audio_file: FilesData[] | null
}

/** A source video's uploaded pieces, submitted for analysis. */
export type ParseVideoRequest = {
  id: number
  duration: number
  files: UploadFiles
}

export type UploadTokenRequest = {
  upload_type: number
  file_name: string
  file_size: number
}

export type TokenData = {
  server_id: number
  server_url: string
  token: string
}

export type UpdateVoicePath = {
  /** segment id */
  id: number
  path: string
}

export type UpdateNarrateSpeechRequest = {
  taskid: number
  segment: UpdateVoicePath[]
}

export type UpdateNarrateVideo = {
  id: number
  remarks?: string
  path?: string
  parsename?: string
  parseurl?: string
}

export type CfUrl = {
  serverurl: string
  token: string
  status: number
  geminikey?: string
  alikey: string
}

/** Synthesized speech of one segment; audio_data is Base64 text. */
export type VoiceResponse = {
  audio_data: string
  content_type: string
  size: number
  segment_id: number
}

export type Material = {
  id: number
  type: number
  remarks?: string
  path?: string
  status: number
}

export type NarrateTask = {
  id: number
  userid: number
  videoid: number
  target: number
  plan: number
  describe: string
  introduce: string
  status: string
  message: string
  /** JSON text of a Subtitle */
  subtitle: string
  voicetype: number
  voiceid: number
  voicerate: number
  volume: number
  pitch: number
  emotion: string
  /** JSON text of a VoiceDeploy */
  voicedeploy: string
  bgm: string
  bgmvolume: number
  lasthandle: number
  width: number
  height: number
  path: string
  created_at: string
  video?: Material | null
}

export type NarrateSegment = {
  id: number
  userid: number
  taskid: number
  narration: string
  duration: number
  speech: string
  speechdir: string
  ost: number
  start: number
  end: number
  clipstart: number
  clipend: number
  newstart: number
  temppath: string
  audioduration: number
}

export type Voice = {
  id: number
  pt: number
  model: string
  name: string
  voice: string
  emotion: string
  demo: string
}

export type VoiceDeploy = {
  clone_name: string
  spk_audio: string
  emo_audio: string
  speed: string
  pitch: string
  voicerate: number
  volume: number
  emotion: string
}

export type Subtitle = {
  font: string
  fontsize: number
  position: string
  positionY: number
  color: string
  stroke_color: string
  stroke_width: number
  bg_color: string
  blur: number
  blurtop: number
  blurheight: number
}

/** The narration task bundle. */
export type ClipNarrate = {
  task: NarrateTask
  segment: NarrateSegment[]
  voice: Voice | null
}

/** Payload of the "parseVideo" event: status 1 in progress (may carry the figures), 2 finished, 3 failed. */
export type ParseVideoEvent = {
  id: number
  status: number
  msg: string
  progress?: { percent: number; stage: string; index: number; count: number; left?: number }
}

/** Payload of the "mergeVideo" event. */
export type MergeVideoEvent = {
  /** 3 success, -1 error, others information */
  status: number
  msg: string
}

/** One entry of a folder listing (browser-mode file chooser). */
export type FileEntry = {
  name: string
  path: string
  dir: boolean
  size: number
}

export type FolderListing = {
  path: string
  /** empty at the top of the tree */
  parent: string
  entries: FileEntry[]
}

export type ShellKind = 'gtk' | 'browser'

export type Environment = {
  shell: ShellKind
}

/** What the page needs of the application's settings. */
export type PageSettings = {
  /** port of the loopback server that serves local files */
  localPort: number
  /** the maker's web site */
  websiteUrl: string
  /** image of the support QR code */
  supportQrUrl: string
  /** the showcase page of the help page */
  showcaseUrl: string
}

/** Where local files are served, and this run's key that every local file address carries as `key`. */
export type LocalFiles = {
  /** http://127.0.0.1:PORT/file */
  address: string
  key: string
}
