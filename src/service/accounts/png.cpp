/*
 * Builds a PNG in memory: the signature, a header chunk, one IDAT chunk with all rows deflated
 * together, and an empty end chunk. PutChunk frames each chunk, and PutUint32 writes numbers high
 * byte first, as PNG requires.
 */
#include "service/accounts/png.h"

#include <stdexcept>

#include <zlib.h>

namespace localservice::accounts {

namespace {

void PutUint32(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

// One chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutUint32(out, static_cast<uint32_t>(data.size()));
  // The length counts the data alone, but the CRC also covers the type, so IEND has length 0 and a
  // CRC over four bytes.
  std::string body = std::string(type, 4) + data;
  out += body;
  PutUint32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  std::string header;
  PutUint32(header, static_cast<uint32_t>(picture.width));
  PutUint32(header, static_cast<uint32_t>(picture.height));
  // Depth 8; colour type 2 (RGB) or 6 (RGBA); deflate, no filter, no interlace.
  const char colourType = picture.channels == 4 ? 6 : 2;
  header += std::string{8, colourType, 0, 0, 0};

  std::string raw;
  size_t rowBytes = static_cast<size_t>(picture.width) * picture.channels;
  // The extra byte per row is its filter type: a 320 × 160 RGB picture takes 961 × 160 = 153760
  // bytes.
  raw.reserve((rowBytes + 1) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // filter type "none"
    raw.append(reinterpret_cast<const char*>(&picture.bytes[y * rowBytes]), rowBytes);
  }
  uLongf size = compressBound(raw.size());
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                raw.size(), 6) != Z_OK) {
    throw std::runtime_error("png compression failed");
  }
  // compress2 replaced the capacity in size with the length written; uncut, the chunk would carry
  // trailing zeros.
  compressed.resize(size);

  std::string out = "\x89PNG\r\n\x1a\n";
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", compressed);
  PutChunk(out, "IEND", "");
  return out;
}

}  // namespace localservice::accounts
