/*
 * Converts subtitle bytes to UTF-8 in two steps, with UTF-16 in a wide string between them. Wide
 * assembles the UTF-16 units itself, or lets FromCodePage decode Chinese bytes by code page.
 * ToUtf8 then encodes the result, and a failure in either step ends the conversion with none.
 */
#include <windows.h>

#include <climits>

#include "service/analysis/encoding.h"

namespace localservice::analysis {

namespace {

constexpr UINT kGb18030CodePage = 54936;
// GBK, the part of GB18030 that nearly every Chinese subtitle file keeps to,
// for a system without the whole of GB18030.
constexpr UINT kGbkCodePage = 936;

std::optional<std::wstring> FromCodePage(std::string_view bytes, UINT codePage) {
  const int length = static_cast<int>(bytes.size());
  // The first call only measures and rejects invalid bytes, the second fills; 0 means failure,
  // which is why Wide answers empty input itself.
  int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), size);
  return wide;
}

std::optional<std::wstring> Wide(std::string_view bytes, Encoding from) {
  if (from != Encoding::kGb18030) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::wstring wide(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      // U+4E2D is 2D 4E in little-endian order and 4E 2D in big-endian; both give low 0x2D and
      // high 0x4E.
      auto low = static_cast<unsigned char>(bytes[2 * i + (from == Encoding::kUtf16Le ? 0 : 1)]);
      auto high = static_cast<unsigned char>(bytes[2 * i + (from == Encoding::kUtf16Le ? 1 : 0)]);
      wide[i] = static_cast<wchar_t>(low | (high << 8));
    }
    return wide;
  }
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > INT_MAX) return std::nullopt;
  if (auto wide = FromCodePage(bytes, kGb18030CodePage)) return wide;
  // With the page installed, the failure lay in the bytes, so GBK is tried only where the system
  // lacks GB18030.
  if (IsValidCodePage(kGb18030CodePage)) return std::nullopt;
  return FromCodePage(bytes, kGbkCodePage);
}

}  // namespace

std::optional<std::string> ToUtf8(std::string_view bytes, Encoding from) {
  auto wide = Wide(bytes, from);
  if (!wide || wide->size() > INT_MAX) return std::nullopt;
  if (wide->empty()) return std::string();
  const int length = static_cast<int>(wide->size());
  // Unpaired surrogates are invalid UTF-16, as iconv finds them.
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide->data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide->data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace localservice::analysis
