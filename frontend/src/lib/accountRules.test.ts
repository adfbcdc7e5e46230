import { describe, expect, test } from 'vitest'
import { confirmPasswordError, newPasswordError, phoneError } from './accountRules'

describe('account field rules', () => {
  test.each([
    ['', '请输入手机号'],
    ['13800138000', ''],
    ['19912345678', ''],
    ['12800138000', '请输入正确的手机号'],
    ['23800138000', '请输入正确的手机号'],
    ['1380013800', '请输入正确的手机号'],
    ['138001380001', '请输入正确的手机号'],
    ['1380013800a', '请输入正确的手机号'],
    [' 13800138000', '请输入正确的手机号'],
    ['１３８００１３８０００', '请输入正确的手机号'],
  ])('phone %j', (text, expected) => {
    expect(phoneError(text)).toBe(expected)
  })

  test.each([
    ['', '请设置密码'],
    ['12345', '密码长度不能小于6位'],
    ['123456', ''],
    ['密码密码密码', ''],
  ])('new password %j', (text, expected) => {
    expect(newPasswordError(text, '请设置密码')).toBe(expected)
  })

  test.each([
    ['secret1', '', '请再次输入密码'],
    ['secret1', 'secret2', '两次输入的密码不一致'],
    ['secret1', 'secret1 ', '两次输入的密码不一致'],
    ['secret1', 'secret1', ''],
  ])('confirmation of %j by %j', (password, confirmation, expected) => {
    expect(confirmPasswordError(password, confirmation, '请再次输入密码')).toBe(expected)
  })
})
