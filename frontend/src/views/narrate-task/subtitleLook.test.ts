import { describe, expect, it } from 'vitest'
import { cssColor, fontFailureNotice, readFont, readStyle, sampleCss, withStyle } from './subtitleLook'
import { defaultSubtitle } from './taskModel'
import { readReferenceMaterial, readReferenceTask } from './references'

describe('font failures', () => {
  it.each([
    ['安装字体需要管理员权限: denied', '字体安装需要管理员权限，请以管理员身份运行程序或手动安装字体', 6000],
    ['权限不足，无法复制', '字体安装需要管理员权限，请以管理员身份运行程序或手动安装字体', 6000],
    ['系统级安装字体失败，已打开手动安装向导: x', '系统级安装失败，已打开手动安装向导，请按照系统提示完成安装', 5000],
    ['下载字体文件失败: 下载失败，状态码：404', '字体安装失败: 下载字体文件失败: 下载失败，状态码：404', 5000],
  ])('%s', (error, text, duration) => {
    expect(fontFailureNotice(error)).toEqual({ text, duration })
  })

  it('reads a font without id as not choosable', () => {
    expect(readFont({ name: 'x', font: 'X Regular' })?.id).toBeNull()
  })
})

describe('subtitle styles', () => {
  it('copies a style with nulls and 0 for what it leaves out', () => {
    const style = readStyle({ id: 3, color: '#ff0000' })
    expect(style).toEqual({ id: 3, color: '#ff0000', stroke_color: null, stroke_width: 0, bg_color: null })
    const subtitle = { ...defaultSubtitle(), bg_color: '#123456' }
    expect(withStyle(subtitle, style!)).toMatchObject({ color: '#ff0000', stroke_color: null, stroke_width: 0, bg_color: null, fontsize: 60 })
  })

  it.each([
    ['#FF8800', '#FF8800'],
    ['ff8800', '#ff8800'],
    ['red', null],
    ['#FF88', null],
    ['', null],
    [null, null],
  ])('colour %s is drawn as %s', (colour, css) => {
    expect(cssColor(colour)).toBe(css)
  })

  it('draws an outline, or the box when there is a background colour', () => {
    const plain = sampleCss(defaultSubtitle(), 24, 1, 1)
    expect(plain).toMatchObject({ color: '#ffffff', fontSize: '20px', lineHeight: '24px', webkitTextStroke: '2px #000000' })
    expect(plain.backgroundColor).toBeUndefined()
    const boxed = sampleCss({ ...defaultSubtitle(), bg_color: '#000000', fontsize: 240 }, 24, 1, 0.5)
    expect(boxed).toMatchObject({ backgroundColor: '#000000', padding: '7.5px 15px' })
    expect(boxed.webkitTextStroke).toBeUndefined()
  })
})

describe('reference chooser records', () => {
  it.each([
    [{ id: 1, status: 'SUCCESS' }, { id: 1, status: 'SUCCESS' }],
    [{ id: 2, status: 'GENOK' }, { id: 2, status: 'GENOK' }],
    [{ id: 3, status: 'FAIL' }, null],
    [{ id: 4, status: 'CLIP' }, null],
    [{ status: 'SUCCESS' }, null],
  ])('task %o', (item, expected) => {
    expect(readReferenceTask(item)).toEqual(expected)
  })

  it.each([
    [{ id: 1, remarks: ' 第一集 ', path: '/v/a.mp4' }, '第一集'],
    [{ id: 2, path: 'C:\\videos\\b.mp4' }, 'b.mp4'],
    [{ id: 3 }, '素材 3'],
  ])('material %o is named %s', (item, name) => {
    expect(readReferenceMaterial(item)?.name).toBe(name)
  })
})
