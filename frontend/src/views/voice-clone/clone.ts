// Records of the voice-cloning screens.

/** The clone chosen for a narration task, handed to the task dialog. */
export type ChosenClone = {
  id: number
  local_path: string
  /** the service's clone_file_name: what a narration task refers to */
  clone_name: string
  name: string
  emo_audio?: string
}
