/*
 * Converts subtitle bytes to UTF-8 through one iconv descriptor per call, growing the output as
 * needed and giving none for an unusable converter or bad input.
 */
#include <iconv.h>

#include <cerrno>

#include "service/analysis/encoding.h"

namespace localservice::analysis {

namespace {

const char* IconvName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16Le:
      return "UTF-16LE";
    case Encoding::kUtf16Be:
      return "UTF-16BE";
    case Encoding::kGb18030:
      break;
  }
  return "GB18030";
}

}  // namespace

std::optional<std::string> ToUtf8(std::string_view bytes, Encoding from) {
  iconv_t converter = iconv_open("UTF-8", IconvName(from));
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t done = 0;
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    done = out.size() - outLeft;
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // iconv has moved `in` and `inLeft` past what it converted, so after doubling the next round
      // goes on from there; the output pointer is taken anew because resizing may move the buffer.
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;
    break;
  }
  iconv_close(converter);
  if (!ok) return std::nullopt;
  out.resize(done);
  return out;
}

}  // namespace localservice::analysis
