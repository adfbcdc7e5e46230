// Files dropped from the file manager: their paths, read from the drop's
// "text/uri-list" (one URI per line, "#" lines are comments; only local file
// URIs count), and the videos among them, held to the rules of "选择视频".

import { matchesPattern } from '../bridge/fileFilter'
import { forbiddenPathMessage, hasForbiddenPath, videoFilePattern } from './addMaterials'

export function droppedPaths(uriList: string): string[] {
  const paths: string[] = []
  for (const raw of uriList.split(/\r?\n/)) {
    const line = raw.trim()
    if (!line || line.startsWith('#')) continue
    let url: URL
    try {
      url = new URL(line)
    } catch {
      continue
    }
    if (url.protocol !== 'file:' || (url.host !== '' && url.host !== 'localhost')) continue
    try {
      paths.push(decodeURIComponent(url.pathname))
    } catch {
      // A malformed escape cannot name a real file.
    }
  }
  return paths
}

export const noDroppedVideoMessage = '没有可添加的本地视频文件，请使用“选择视频”'

/** What a drop gives "新增视频": the video paths, or the warning that refuses the drop. */
export type DroppedVideos = { paths: string[]; ignored: number } | { refusal: string }

/**
 * The dropped videos, as the file dialog would have offered them: other files
 * are left out, and a video path with "#" refuses the whole drop.
 */
export function droppedVideos(uriList: string): DroppedVideos {
  const all = droppedPaths(uriList)
  const videos = all.filter((path) => matchesPattern(path.slice(path.lastIndexOf('/') + 1), videoFilePattern))
  if (videos.length === 0) return { refusal: noDroppedVideoMessage }
  if (hasForbiddenPath(videos)) return { refusal: forbiddenPathMessage }
  return { paths: videos, ignored: all.length - videos.length }
}
