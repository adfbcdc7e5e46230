/*
 * Packs a text into one gzip stream in memory with zlib, in a single deflate call, and throws when
 * zlib fails.
 */
#include <stdexcept>

#include <zlib.h>

#include "service/http/server.h"

namespace localservice::http {

std::string Gzip(std::string_view text) {
  z_stream stream{};
  // 15 window bits plus 16 asks for a gzip header instead of a zlib one.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the most the packed text can take, so one call with Z_FINISH has room to
  // reach Z_STREAM_END.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
  return out;
}

}  // namespace localservice::http
