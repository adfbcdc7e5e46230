// Records of the shot editor.

/** What the editor's opener is asked to run again for the task:
 * 1 write the shots again, 2 speak again and cut, 3 cut again only. */
export type ReclipKind = 1 | 2 | 3
