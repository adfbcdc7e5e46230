// Subtitle styles and fonts from the service, and how a sample subtitle is
// drawn in the page.

import type { JsonValue } from '../../bridge'
import { asObject } from './readJson'
import type { SubtitleSettings } from './taskModel'

export type SubtitleStyle = {
  id: number
  color: string
  stroke_color: string | null
  stroke_width: number
  bg_color: string | null
}

export type FontEntry = {
  id: number | null
  name: string
  font: string
  filename: string
  downurl: string
  image: string
}

function text(value: JsonValue | undefined): string | null {
  return typeof value === 'string' ? value : null
}

export function readStyle(item: JsonValue): SubtitleStyle | null {
  const style = asObject(item)
  if (!style || typeof style.id !== 'number') return null
  return {
    id: style.id,
    color: text(style.color) ?? '#ffffff',
    stroke_color: text(style.stroke_color),
    stroke_width: typeof style.stroke_width === 'number' ? style.stroke_width : 0,
    bg_color: text(style.bg_color),
  }
}

/** Choosing a style copies its colours and outline into the settings. */
export function withStyle(subtitle: SubtitleSettings, style: SubtitleStyle): SubtitleSettings {
  return {
    ...subtitle,
    color: style.color,
    stroke_color: style.stroke_color,
    stroke_width: style.stroke_width,
    bg_color: style.bg_color,
  }
}

export function readFont(item: JsonValue): FontEntry | null {
  const font = asObject(item)
  if (!font) return null
  return {
    id: typeof font.id === 'number' ? font.id : null,
    name: text(font.name) ?? '',
    font: text(font.font) ?? '',
    filename: text(font.filename) ?? '',
    downurl: text(font.downurl) ?? '',
    image: text(font.image) ?? '',
  }
}

/** What the user is told when fetching a font fails, and for how long (ms). */
export function fontFailureNotice(error: string): { text: string; duration: number } {
  if (error.includes('权限不足') || error.includes('管理员权限')) {
    return { text: '字体安装需要管理员权限，请以管理员身份运行程序或手动安装字体', duration: 6000 }
  }
  if (error.includes('手动安装向导')) {
    return { text: '系统级安装失败，已打开手动安装向导，请按照系统提示完成安装', duration: 5000 }
  }
  return { text: `字体安装失败: ${error}`, duration: 5000 }
}

/** A colour the renderer understands ("#RRGGBB" or six hex digits), as CSS; null otherwise. */
export function cssColor(colour: string | null): string | null {
  if (!colour) return null
  if (/^#[0-9a-fA-F]{6}$/.test(colour)) return colour
  if (/^[0-9a-fA-F]{6}$/.test(colour)) return `#${colour}`
  return null
}

/**
 * The renderer sizes a font so that its ascent plus descent fill the style's
 * size; the page's font-size is the em. For the CJK fonts in use ascent plus
 * descent is about 1.2 em, so the em is the size ÷ 1.2, and the line keeps the
 * full size as its height.
 */
export const emPerStyleSize = 1 / 1.2

export type SampleLook = {
  color: string | null
  stroke: string | null
  bg: string | null
  fontFamily: string
}

export function sampleLook(subtitle: Pick<SubtitleSettings, 'color' | 'stroke_color' | 'bg_color' | 'font' | 'fontname'>): SampleLook {
  const families = [subtitle.font, subtitle.fontname].filter((f) => f !== '').map((f) => JSON.stringify(f))
  return {
    // unreadable colours become black, as in the renderer
    color: cssColor(subtitle.color) ?? '#000000',
    stroke: cssColor(subtitle.stroke_color) ?? '#000000',
    bg: cssColor(subtitle.bg_color),
    fontFamily: [...families, 'sans-serif'].join(', '),
  }
}

/**
 * CSS of a sample line: `fontPx` high, an outline of `outlinePx` around each
 * glyph and, with a background colour, the renderer's soft box around the line
 * (its border sizes come from the configured font size, scaled like the font;
 * its corners are square).
 */
export function sampleCss(
  subtitle: Pick<SubtitleSettings, 'color' | 'stroke_color' | 'bg_color' | 'font' | 'fontname' | 'fontsize'>,
  fontPx: number,
  outlinePx: number,
  boxScale: number,
): Record<string, string> {
  const look = sampleLook(subtitle)
  const css: Record<string, string> = {
    color: look.color ?? '#000000',
    fontFamily: look.fontFamily,
    fontSize: `${fontPx * emPerStyleSize}px`,
    lineHeight: `${fontPx}px`,
    whiteSpace: 'nowrap',
  }
  if (look.bg) {
    const x = Math.max(26, Math.round(subtitle.fontsize * 0.125)) * boxScale
    const y = Math.max(8, Math.round(subtitle.fontsize * 0.0625)) * boxScale
    css.backgroundColor = look.bg
    css.padding = `${y}px ${x}px`
    // The renderer's box is square, its edges only softened by a slight blur.
    css.borderRadius = '1px'
  } else if (outlinePx > 0) {
    css.webkitTextStroke = `${outlinePx * 2}px ${look.stroke}`
    css.paintOrder = 'stroke fill'
  }
  return css
}
