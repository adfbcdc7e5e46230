// The page's message API: Naive UI's, without repeats of a message that is
// still on screen (see lib/messageRepeats.ts).

import { useMessage as useNaiveMessage, type MessageApi } from 'naive-ui'
import { withoutRepeats } from '../lib/messageRepeats'

export function useMessage(): MessageApi {
  return withoutRepeats(useNaiveMessage())
}
