// Solving the sign-up captcha as a person does: by the tile's shape. Used by
// the page tests (pictures read from the dialog) and by tests that talk to a
// service directly (pictures from its answer).

import zlib from 'node:zlib'

/** The pixels of an 8-bit, non-interlaced RGB or RGBA PNG as { width, height, data: RGBA bytes }. */
export function decodePng(bytes) {
  const buffer = Buffer.from(bytes)
  let offset = 8
  let width = 0
  let height = 0
  let channels = 0
  const compressed = []
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset)
    const type = buffer.toString('ascii', offset + 4, offset + 8)
    const body = buffer.subarray(offset + 8, offset + 8 + length)
    if (type === 'IHDR') {
      width = body.readUInt32BE(0)
      height = body.readUInt32BE(4)
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('unsupported PNG')
      channels = body[9] === 6 ? 4 : 3
    } else if (type === 'IDAT') {
      compressed.push(body)
    }
    offset += 12 + length
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed))
  const stride = width * channels
  const rows = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    for (let i = 0; i < stride; i++) {
      const value = raw[y * (stride + 1) + 1 + i]
      const left = i >= channels ? rows[y * stride + i - channels] : 0
      const up = y > 0 ? rows[(y - 1) * stride + i] : 0
      const upLeft = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0
      const predictors = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)]
      rows[y * stride + i] = (value + predictors[filter]) & 0xff
    }
  }
  const data = new Uint8Array(width * height * 4)
  for (let p = 0; p < width * height; p++) {
    for (let c = 0; c < 3; c++) data[p * 4 + c] = rows[p * channels + c]
    data[p * 4 + 3] = channels === 4 ? rows[p * channels + 3] : 255
  }
  return { width, height, data }
}

function paeth(a, b, c) {
  const p = a + b - c
  const pa = Math.abs(p - a)
  const pb = Math.abs(p - b)
  const pc = Math.abs(p - c)
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c
}

/**
 * The left edge of the tile's hole in the picture: the place along the
 * tile's row where the picture is darker just inside the shape's outline
 * than just outside it, all around. Decoy holes of other shapes fail where
 * their outlines part from the tile's.
 */
export function findHoleX(image, tile, tileY) {
  const solid = (x, y) => x >= 0 && y >= 0 && x < tile.width && y < tile.height && tile.data[(y * tile.width + x) * 4 + 3] >= 128
  const clampX = (x) => Math.min(Math.max(x, 0), image.width - 1)
  const clampY = (y) => Math.min(Math.max(y, 0), image.height - 1)
  const luma = (x, y) => {
    const i = (clampY(y) * image.width + clampX(x)) * 4
    return 0.299 * image.data[i] + 0.587 * image.data[i + 1] + 0.114 * image.data[i + 2]
  }
  // Light averaged over each pixel and its neighbours, to quiet the noise.
  const light = new Float64Array(image.width * image.height)
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      let sum = 0
      for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) sum += luma(x + dx, y + dy)
      light[y * image.width + x] = sum / 9
    }
  }
  const lightAt = (x, y) => light[clampY(y) * image.width + clampX(x)] + 4
  // A point 3 px inside each edge pixel of the tile and its mirror outside.
  const pairs = []
  for (let y = 0; y < tile.height; y++) {
    for (let x = 0; x < tile.width; x++) {
      if (!solid(x, y) || (solid(x - 1, y) && solid(x + 1, y) && solid(x, y - 1) && solid(x, y + 1))) continue
      let nx = 0
      let ny = 0
      for (let dy = -3; dy <= 3; dy++) {
        for (let dx = -3; dx <= 3; dx++) {
          const sign = solid(x + dx, y + dy) ? -1 : 1
          nx += sign * dx
          ny += sign * dy
        }
      }
      const length = Math.hypot(nx, ny)
      if (length === 0) continue
      nx = (nx / length) * 3
      ny = (ny / length) * 3
      pairs.push([Math.round(x - nx), Math.round(y - ny), Math.round(x + nx), Math.round(y + ny)])
    }
  }
  let best = -1
  let bestAgreeing = -1
  for (let left = 0; left + tile.width <= image.width; left++) {
    let agreeing = 0
    for (const [ix, iy, ox, oy] of pairs) {
      if (lightAt(left + ix, tileY + iy) < 0.8 * lightAt(left + ox, tileY + oy)) agreeing++
    }
    if (agreeing > bestAgreeing) {
      best = left
      bestAgreeing = agreeing
    }
  }
  return best
}

/** The pixels of a PNG given as base64, bare or as a data: address. */
export function decodePngText(text) {
  return decodePng(Buffer.from(text.startsWith('data:') ? text.slice(text.indexOf(',') + 1) : text, 'base64'))
}

/** The hole's x for a captcha as the service answers it (PNGs as base64 text, and the tile's row). */
export function solveCaptchaData(captcha) {
  return findHoleX(decodePngText(captcha.image_base64), decodePngText(captcha.tile_base64), captcha.tile_y)
}
