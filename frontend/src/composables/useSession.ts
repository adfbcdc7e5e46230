// The signed-in user, shared by the header and every screen, and whether the
// sign-in dialog is open. "loginEmit" opens the dialog; "changeUserInfo"
// updates the shown record.

import { ref } from 'vue'
import { useDialog } from 'naive-ui'
import { useMessage } from './useMessage'
import { Core, Runtime, type UserInfo } from '../bridge'
import { logout as signOut } from '../service/account'
import { mergeUserChange } from '../lib/userRecord'
import type { JsonValue } from '../bridge'

const user = ref<UserInfo | null>(null)
const signInOpen = ref(false)

/** The pause before a reload, so that the success message is seen. */
const RELOAD_DELAY_MS = 800

/** Reloads the page a moment later: every screen then reads its state again. */
export async function reloadSoon(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, RELOAD_DELAY_MS))
  await Runtime.Window.Reload()
}

/** Opens the sign-in dialog (from any screen). */
export function openSignIn(): void {
  signInOpen.value = true
}

/** Merges a pushed "changeUserInfo" into the shown record. */
export function applyUserChange(change: JsonValue): void {
  user.value = mergeUserChange(user.value, change)
}

export function useSession() {
  const message = useMessage()
  const dialog = useDialog()

  /** Reads the user record; nobody signed in asks for a sign-in. */
  async function loadUser(): Promise<void> {
    try {
      const answer = await Core.GetUserInfo()
      if (answer.status === 2 && answer.data) {
        user.value = answer.data
        return
      }
    } catch (err) {
      console.error('reading the user failed', err)
    }
    user.value = null
    message.warning('请先登录')
    openSignIn()
  }

  async function logout(): Promise<void> {
    const reply = await signOut({ report: message.error, refused: '退出登录失败，请重试', thrown: '退出登录出错，请重试' })
    if (!reply.ok) return
    user.value = null
    message.success('退出登录成功')
    await reloadSoon()
  }

  /** Asks first, then signs out and reloads the page. */
  function confirmLogout(): void {
    dialog.warning({
      title: '提示',
      content: '是否确认要退出登录？',
      positiveText: '确认',
      negativeText: '取消',
      onPositiveClick: () => {
        void logout()
      },
    })
  }

  return { user, signInOpen, loadUser, confirmLogout }
}
