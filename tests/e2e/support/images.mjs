// Small PNG pictures made in memory, for the captcha the stand-in service
// hands out: a striped background and a solid tile.

import zlib from 'node:zlib'

function chunk(type, data) {
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(zlib.crc32(body))
  return Buffer.concat([length, body, crc])
}

/** A width × height RGB picture whose pixel colours come from colour(x, y) → [r, g, b]. */
export function png(width, height, colour) {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bits per sample
  header[9] = 2 // RGB
  const rows = Buffer.alloc((width * 3 + 1) * height)
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1)
    for (let x = 0; x < width; x++) rows.set(colour(x, y), row + 1 + x * 3)
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

/** A captcha as the service sends it: a 300 × 150 background and a 50 × 50 tile at the left. */
export function captchaData(key) {
  const background = png(300, 150, (x, y) => [40 + ((x >> 4) % 2) * 60, 70 + (y % 50), 120])
  const tile = png(50, 50, () => [230, 180, 60])
  return {
    image_base64: background.toString('base64'),
    tile_base64: tile.toString('base64'),
    captcha_key: key,
    tile_x: 0,
    tile_y: 40,
    tile_width: 50,
    tile_height: 50,
  }
}
