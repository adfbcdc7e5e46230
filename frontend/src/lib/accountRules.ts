// Field rules of the sign-in, registration and reset forms.

/** A mainland mobile number: "1", a digit 3–9, then nine digits. */
export const PHONE_PATTERN = /^1[3-9]\d{9}$/

export const MIN_PASSWORD_LENGTH = 6

export function isPhoneNumber(text: string): boolean {
  return PHONE_PATTERN.test(text)
}

/** The error text for a phone field, or "" when it is fine. */
export function phoneError(text: string, requiredText = '请输入手机号'): string {
  if (text === '') return requiredText
  return isPhoneNumber(text) ? '' : '请输入正确的手机号'
}

/** The error text for a new password, or "" when it is fine. */
export function newPasswordError(text: string, requiredText: string): string {
  if (text === '') return requiredText
  return text.length < MIN_PASSWORD_LENGTH ? '密码长度不能小于6位' : ''
}

/** The error text for the repeated password, or "" when it is fine. */
export function confirmPasswordError(password: string, confirmation: string, requiredText: string): string {
  if (confirmation === '') return requiredText
  return confirmation === password ? '' : '两次输入的密码不一致'
}
