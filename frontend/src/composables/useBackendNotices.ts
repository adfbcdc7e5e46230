// Messages the backend or the service push to the user: "msgEvent" as an
// information message, "alertEvent" as a warning dialog. Needs the message
// and dialog providers above the calling component.

import { onBeforeUnmount, onMounted } from 'vue'
import { useDialog } from 'naive-ui'
import { useMessage } from './useMessage'
import { events, type JsonValue } from '../bridge'

function asText(data: JsonValue): string {
  return typeof data === 'string' ? data : JSON.stringify(data)
}

export function useBackendNotices() {
  const message = useMessage()
  const dialog = useDialog()

  const onMessage = (data: JsonValue) => {
    message.info(asText(data))
  }
  const onAlert = (data: JsonValue) => {
    dialog.warning({ title: '提示', content: asText(data), positiveText: '确认' })
  }

  onMounted(() => {
    events.on('msgEvent', onMessage)
    events.on('alertEvent', onAlert)
  })
  onBeforeUnmount(() => {
    events.off('msgEvent', onMessage)
    events.off('alertEvent', onAlert)
  })
}
