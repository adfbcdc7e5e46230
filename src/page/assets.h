#pragma once
// The built page, embedded in the executable as a GResource. Both shells
// serve it from here; no file or network is needed to show the page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GBytes GBytes;

namespace page {

class Asset {
 public:
  Asset(GBytes* bytes, std::string contentType);
  std::string_view Data() const;
  const std::string& ContentType() const { return contentType_; }
  // A new reference to the bytes, for APIs that take GBytes.
  GBytes* Bytes() const;

 private:
  std::shared_ptr<GBytes> bytes_;
  std::string contentType_;
};

// path is the page-relative path such as "/index.html" or "/assets/app.js";
// "/" and "" mean the index. Paths outside the page give nothing.
std::optional<Asset> FindAsset(std::string_view path);

// The Content Security Policy every file of the page is served with: the
// page's own scripts only, no frames, no plugins; local media and images
// from the loopback servers, and images and media from the web.
inline constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:* https:; "
    "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:* https:; "
    "connect-src 'self' http://127.0.0.1:* http://localhost:*; "
    "frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The content type the page's files are served with, by extension.
std::string ContentTypeFor(std::string_view path);

}  // namespace page
