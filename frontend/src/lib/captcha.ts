// The slide-puzzle captcha as the service sends it, and the geometry of the
// tile the user slides.

export type Captcha = {
  image_base64: string
  tile_base64: string
  captcha_key: string
  tile_x: number
  tile_y: number
  tile_width: number
  tile_height: number
}

/** An image the service sent as Base64 text (or already as a data address). */
export function imageAddress(base64: string): string {
  return base64.startsWith('data:') ? base64 : `data:image/png;base64,${base64}`
}

/** The tile's left edge, kept inside the image. */
export function clampTileX(x: number, imageWidth: number, tileWidth: number): number {
  return Math.min(Math.max(0, x), Math.max(0, imageWidth - tileWidth))
}

/** Reads a captcha from the service's `data`; null when something needed is missing. */
export function readCaptcha(data: unknown): Captcha | null {
  if (data === null || typeof data !== 'object') return null
  const d = data as Record<string, unknown>
  const number = (value: unknown) => (typeof value === 'number' ? value : Number(value))
  const captcha: Captcha = {
    image_base64: String(d.image_base64 ?? ''),
    tile_base64: String(d.tile_base64 ?? ''),
    captcha_key: String(d.captcha_key ?? ''),
    tile_x: number(d.tile_x ?? 0),
    tile_y: number(d.tile_y ?? 0),
    tile_width: number(d.tile_width),
    tile_height: number(d.tile_height),
  }
  const sizes = [captcha.tile_x, captcha.tile_y, captcha.tile_width, captcha.tile_height]
  if (!captcha.image_base64 || !captcha.tile_base64 || !captcha.captcha_key || sizes.some((v) => !Number.isFinite(v))) {
    return null
  }
  return captcha
}
