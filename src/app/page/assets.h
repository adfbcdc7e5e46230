#pragma once
// The built page, embedded in the executable (a GResource on Linux, the
// program's resources on Windows). Both shells serve it from here; no file
// or network is needed to show the page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace page {

// One file of the page. Its bytes stay valid as long as the asset (or a copy
// of it) lives: embedded files are static, and `keep` holds anything else.
class Asset {
 public:
  Asset(std::string_view data, std::string contentType, std::shared_ptr<const void> keep = nullptr)
      : data_(data), contentType_(std::move(contentType)), keep_(std::move(keep)) {}
  std::string_view Data() const { return data_; }
  const std::string& ContentType() const { return contentType_; }
  // What keeps the bytes alive, for APIs that hold them past this asset.
  const std::shared_ptr<const void>& Keep() const { return keep_; }

 private:
  std::string_view data_;
  std::string contentType_;
  std::shared_ptr<const void> keep_;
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

// The page-relative path that FindAsset looks up, or none for a path outside
// the page: "/" and "" become "/index.html".
std::optional<std::string_view> PagePath(std::string_view path);

// Looks a checked page path up in the embedded files (one per platform).
std::optional<std::string_view> EmbeddedFile(std::string_view pagePath);

}  // namespace page
