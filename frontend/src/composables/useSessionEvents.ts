// The backend's session events: "loginEmit" opens the sign-in dialog,
// "changeUserInfo" updates the shown user record.

import { onBeforeUnmount, onMounted } from 'vue'
import { events, type JsonValue } from '../bridge'
import { applyUserChange, openSignIn } from './useSession'

export function useSessionEvents() {
  const onLogin = () => openSignIn()
  const onUserChange = (data: JsonValue) => applyUserChange(data)

  onMounted(() => {
    events.on('loginEmit', onLogin)
    events.on('changeUserInfo', onUserChange)
  })
  onBeforeUnmount(() => {
    events.off('loginEmit', onLogin)
    events.off('changeUserInfo', onUserChange)
  })
}
