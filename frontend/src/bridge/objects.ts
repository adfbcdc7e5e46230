// The four bound backend objects as typed functions. Methods whose backend
// signature ends in an error reject with the error's text; the others always
// resolve. The backend-only Start(context) methods are not callable from here,
// and the context parameter of XTPOSTRaw and GenWithMeta is supplied by the
// backend itself.

import { call, transport } from './connection'
import { chooseFiles } from './fileChooser'
import type {
  BlurResult,
  CfUrl,
  ClipNarrate,
  Config,
  DialogOptions,
  Envelope,
  JsonObject,
  JsonValue,
  NarrateTaskInfo,
  PageSettings,
  ParseVideoRequest,
  Resp,
  SavedVoice,
  Tag,
  TokenData,
  UpdateNarrateSpeechRequest,
  UpdateNarrateVideo,
  UploadTokenRequest,
  UserInfo,
  VoiceResponse,
} from './types'

const config = (method: string) => `config.AppConfig.${method}`
const system = (method: string) => `system.Update.${method}`
const api = (method: string) => `api.HttpApi.${method}`
const core = (method: string) => `core.Core.${method}`

export const AppConfig = {
  GetConfig: () => call<Config>(config('GetConfig')),
  /** "" on success, else the error text. */
  SaveConfig: (value: Config) => call<string>(config('SaveConfig'), value),
  /** "" on success, else the error text. */
  SaveTheme: (theme: string) => call<string>(config('SaveTheme'), theme),
  GetVersion: () => call<string>(config('GetVersion')),
  GetAppName: () => call<string>(config('GetAppName')),
  LogErrToFile: (text: string) => call<void>(config('LogErrToFile'), text),
  /** Empties the working folder "temp" or "output". */
  ClearTemp: (folder: string) => call<void>(config('ClearTemp'), folder),
  /** The saved presets document, JSON text. */
  GetClipConfigs: () => call<string>(config('GetClipConfigs')),
  /** "" on success, else the error text. */
  SaveClipConfigs: (document: string) => call<string>(config('SaveClipConfigs'), document),
}

/** The application's settings that concern the page. */
export const AppPage = {
  Settings: () => call<PageSettings>('app.Page.Settings'),
}

export const Update = {
  CheckUpdate: () => call<Tag>(system('CheckUpdate')),
}

export const HttpApi = {
  /** The service's envelope, or a status-1 Resp when the request failed. */
  POST: (path: string, body: JsonValue | JsonObject | null) => call<Envelope>(api('POST'), path, body),
  /** The envelope, or the bare error text. */
  GET: (path: string) => call<Envelope | string>(api('GET'), path),
  PUT: (path: string, body: JsonValue | JsonObject | null) => call<Envelope>(api('PUT'), path, body),
  XTPOST: (path: string, body: JsonValue | JsonObject | null) => call<Envelope>(api('XTPOST'), path, body),
  /** The reply's bytes as Base64 text. */
  XTPOSTRaw: (path: string, body: JsonValue | JsonObject | null) => call<string>(api('XTPOSTRaw'), path, body),
  GenWithMeta: (id: number | null, segmentId: number, cloneName: string | null) =>
    call<VoiceResponse>(api('GenWithMeta'), id, segmentId, cloneName),
  GetCfUrl: (openProxy: boolean) => call<CfUrl>(api('GetCfUrl'), openProxy),
  GetNarrateTask: (taskId: number) => call<ClipNarrate>(api('GetNarrateTask'), taskId),
  ParseVideo: (request: ParseVideoRequest) => call<void>(api('ParseVideo'), request),
  RequestUploadToken: (request: UploadTokenRequest) => call<TokenData>(api('RequestUploadToken'), request),
  UpdateNarrateTaskStatus: (taskId: number, status: string, message: string | null, path: string | null) =>
    call<void>(api('UpdateNarrateTaskStatus'), taskId, status, message, path),
  UpdateVideoMaterial: (request: UpdateNarrateVideo) => call<void>(api('UpdateVideoMaterial'), request),
  UpdateVoicePath: (request: UpdateNarrateSpeechRequest) => call<void>(api('UpdateVoicePath'), request),
}

export const Core = {
  /** The service's envelope (status 2 with token and user) or a status-1 Resp. */
  Login: (account: string, password: string) => call<Envelope>(core('Login'), account, password),
  CheckLogin: () => call<Envelope>(core('CheckLogin')),
  /** status 2 with the user record, or 1 when nobody is signed in. */
  GetUserInfo: () => call<Resp<UserInfo>>(core('GetUserInfo')),
  ParseVideo: (materialId: number, path: string, parseData: string) =>
    call<void>(core('ParseVideo'), materialId, path, parseData),
  /** The merged video's path. */
  MergeVideos: (paths: string[]) => call<string>(core('MergeVideos'), paths),
  /** The GPU encoder's name, "" when there is none. */
  DetectGPUAcceleration: () => call<string>(core('DetectGPUAcceleration')),
  BlurSubtitle: (path: string, top: number, height: number) => call<BlurResult>(core('BlurSubtitle'), path, top, height),
  /** The extracted audio's path. */
  ExtractAudio: (path: string, start: number, duration: number) =>
    call<string>(core('ExtractAudio'), path, start, duration),
  /** The joined audio's path. */
  MergeAudio: (paths: string[]) => call<string>(core('MergeAudio'), paths),
  GenerateKeyFrame: (materialId: number, videoPath: string) =>
    call<boolean>(core('GenerateKeyFrame'), materialId, videoPath),
  GetKeyFrameList: (materialId: number) => call<string[]>(core('GetKeyFrameList'), materialId),
  AddNarrateTask: (info: NarrateTaskInfo) => call<boolean>(core('AddNarrateTask'), info),
  GetNarrateTaskQueueCount: () => call<number>(core('GetNarrateTaskQueueCount')),
  GetNarrateTaskRunningCount: () => call<number>(core('GetNarrateTaskRunningCount')),
  InitNarrateTaskQueue: () => call<void>(core('InitNarrateTaskQueue')),
  /** The service's data about the cloned voice (id, name, local_path, clone_file_name, created_at). */
  CloneVoice: (samplePath: string, voiceName: string) => call<JsonObject>(core('CloneVoice'), samplePath, voiceName),
  SaveVoice: (samplePath: string, name: string) => call<SavedVoice>(core('SaveVoice'), samplePath, name),
  GetSavedVoices: () => call<SavedVoice[]>(core('GetSavedVoices')),
  DeleteSavedVoice: (id: string) => call<void>(core('DeleteSavedVoice'), id),
  DownloadAndInstallFont: (name: string, address: string, install: boolean) =>
    call<void>(core('DownloadAndInstallFont'), name, address, install),
  InstallAppxPackage: (packagePath: string) => call<void>(core('InstallAppxPackage'), packagePath),
  RunUpdateProgram: (updateFiles: string) => call<void>(core('RunUpdateProgram'), updateFiles),
  OpenFilePath: (path: string) => call<void>(core('OpenFilePath'), path),
  OpenFile: (path: string) => call<void>(core('OpenFile'), path),
  CopyFileToDesktop: (path: string) => call<void>(core('CopyFileToDesktop'), path),
  DeleteFile: (path: string) => call<void>(core('DeleteFile'), path),
  /** The size in bytes of a regular file. */
  FileSize: (path: string) => call<number>(core('FileSize'), path),
  /** The chosen path, "" when cancelled. In browser mode an in-page chooser answers. */
  OpenFileDialog: async (options: DialogOptions): Promise<string> => {
    if (transport.shell === 'gtk') return call<string>(core('OpenFileDialog'), options)
    const [path] = await chooseFiles(options, false)
    return path ?? ''
  },
  /** The chosen paths, [] when cancelled. In browser mode an in-page chooser answers. */
  OpenMultipleFilesDialog: (options: DialogOptions): Promise<string[]> => {
    if (transport.shell === 'gtk') return call<string[]>(core('OpenMultipleFilesDialog'), options)
    return chooseFiles(options, true)
  },
  ShowMessage: (title: string, message: string) => call<void>(core('ShowMessage'), title, message),
  /** The file's bytes as Base64 text. */
  ReadFile: (path: string) => call<string>(core('ReadFile'), path),
}
