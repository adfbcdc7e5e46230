// The service's own web pages and the support QR picture.

#include <qrencode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "service/accounts/png.h"
#include "service/content/pages.h"
#include "service/routes/files.h"

namespace localservice::routes {

namespace {

constexpr int kModulePixels = 8;
constexpr int kQuietModules = 4;  // the blank border readers need around the code

http::Response Html(std::string body) { return http::Response{200, "text/html; charset=utf-8", std::move(body), true}; }

}  // namespace

http::Response HomePage() { return Html(content::HomePage()); }

http::Response ShowcasePage() { return Html(content::ShowcasePage()); }

http::Response SupportQr(const std::string& baseUrl) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString((baseUrl + "/").c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
  if (!code) return NotFound();
  const int side = (code->width + 2 * kQuietModules) * kModulePixels;
  accounts::Picture picture(side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int column = x / kModulePixels - kQuietModules, row = y / kModulePixels - kQuietModules;
      bool inside = column >= 0 && row >= 0 && column < code->width && row < code->width;
      // Bit 0 of each module byte tells a dark module.
      bool dark = inside && (code->data[row * code->width + column] & 1);
      uint8_t* pixel = picture.At(x, y);
      pixel[0] = pixel[1] = pixel[2] = dark ? 0 : 255;
    }
  }
  return http::Response{200, "image/png", accounts::EncodePng(picture), false};
}

}  // namespace localservice::routes
