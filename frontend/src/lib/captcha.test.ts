import { describe, expect, test } from 'vitest'
import { clampTileX, imageAddress, readCaptcha } from './captcha'

describe('captcha', () => {
  const data = {
    image_base64: 'iVBORw0KGgo=',
    tile_base64: 'iVBORw0KGgp=',
    captcha_key: 'k1',
    tile_x: 0,
    tile_y: 40,
    tile_width: 50,
    tile_height: 50,
  }

  test('reads the service data, numbers given as text too', () => {
    expect(readCaptcha(data)).toEqual(data)
    expect(readCaptcha({ ...data, tile_y: '40' })?.tile_y).toBe(40)
  })

  test.each([
    ['no key', { ...data, captcha_key: '' }],
    ['no image', { ...data, image_base64: undefined }],
    ['no tile size', { ...data, tile_width: undefined }],
    ['a size that is not a number', { ...data, tile_height: 'big' }],
    ['not an object', 'captcha'],
    ['null', null],
  ])('refuses %s', (_what, given) => {
    expect(readCaptcha(given)).toBeNull()
  })

  test.each([
    [-5, 0],
    [0, 0],
    [120, 120],
    [260, 250],
  ])('tile at %j stays inside a 300 px image as %j', (x, expected) => {
    expect(clampTileX(x, 300, 50)).toBe(expected)
  })

  test('images become data addresses once', () => {
    expect(imageAddress('abc')).toBe('data:image/png;base64,abc')
    expect(imageAddress('data:image/jpeg;base64,abc')).toBe('data:image/jpeg;base64,abc')
  })
})
