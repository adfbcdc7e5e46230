// Field rules of the account forms, checked when a field is left.

import type { FormItemRule } from 'naive-ui'
import { phoneError } from '../../lib/accountRules'

/** A required field whose `error` names what is wrong ('' when nothing is). */
export function checkedBy(error: (value: string) => string): FormItemRule {
  return {
    required: true,
    trigger: 'blur',
    validator: (_rule, value: string) => {
      const text = error(value)
      return text ? new Error(text) : true
    },
  }
}

export const phoneRule = checkedBy(phoneError)
