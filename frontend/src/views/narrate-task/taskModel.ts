// The narration task dialog's state and the rules that are not drawing.

/** A material the dialog makes a task for: its id and source path. */
export type TaskMaterial = {
  id: number
  path?: string
}
