// Paths of signing up, resetting a password, the captcha, the agreements and
// signing out. Signing in goes through Core.Login, which keeps the token.

import { request, type Display } from './request'

/** 2 registration, 3 password reset. */
export type CodePurpose = 2 | 3

export const getCaptcha = (display: Display) => request('/user/getcaptcha', { from: 'soft' }, display)

export const checkCaptcha = (key: string, x: number, y: number, display: Display) =>
  request('/user/checkcaptcha', { captcha_key: key, X: x, Y: y }, display)

export const getSmsCode = (phone: string, type: CodePurpose, captcha: { key: string; token: string }, display: Display) =>
  request('/user/getsmscode', { phone, type, key: captcha.key, token: captcha.token }, display)

/** `pass` is the MD5 text of the password. */
export const register = (account: { acc: string; pass: string; code: string; recommend: string }, display: Display) =>
  request('/user/register', { acc: account.acc, pass: account.pass, code: account.code, recommend: account.recommend }, display)

/** `pass` is the MD5 text of the new password. */
export const resetPassword = (account: { acc: string; code: string; pass: string }, display: Display) =>
  request('/user/resetpassword', { acc: account.acc, code: account.code, pass: account.pass }, display)

/** 1 the user agreement, 2 the privacy notice. */
export const getAgreement = (type: 1 | 2 | null, display: Display) =>
  request<{ content?: string }>('/protocol/bytype', { type }, display)

export const logout = (display: Display) => request('/aigc/user/logout', { from: 'soft' }, display)
