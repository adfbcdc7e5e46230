/*
 * Inflates a gzip body held in memory, one 64 KiB buffer at a time, and gathers the output in a
 * string. The loop ends when the input runs out at the end of a member, when the output passes the
 * limit, or when zlib reports an error.
 */
#include "common/request/gzip.h"

#include <zlib.h>

namespace request {

namespace {

// Owns one inflate stream so that it is ended on every way out.
class Inflater {
 public:
  Inflater() {
    // 16 + MAX_WBITS: expect a gzip header and trailer, not raw zlib.
    ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

base::Error ZlibError(const z_stream& stream, int code) {
  return base::Error(std::string("gzip: ") + (stream.msg ? stream.msg : zError(code)));
}

}  // namespace

base::Result<std::string> Gunzip(std::string_view compressed, std::size_t limit) {
  Inflater inflater;
  if (!inflater.ok()) return base::Fail("gzip: cannot start the decompressor");
  z_stream& stream = inflater.stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());

  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    int code = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the room left unused: with 65000 of 65536 bytes left, 536 are appended.
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each append, so the string can pass the limit by at most one buffer; exactly
    // `limit` bytes are accepted.
    if (out.size() > limit) return base::Fail("gzip: 解压后的内容超过{}字节", limit);
    if (code == Z_STREAM_END) {
      // The reset keeps the input position, so the next round starts at the following member's
      // header and its output joins the same string.
      if (stream.avail_in == 0) return out;
      // Another gzip member follows.
      if (inflateReset(&stream) != Z_OK) return base::Fail(ZlibError(stream, Z_STREAM_ERROR));
      continue;
    }
    // No progress with no input left means the stream was cut short; empty input ends here too.
    if (code == Z_BUF_ERROR && stream.avail_in == 0) return base::Fail("gzip: unexpected end of data");
    if (code != Z_OK && code != Z_BUF_ERROR) return base::Fail(ZlibError(stream, code));
  }
}

}  // namespace request
