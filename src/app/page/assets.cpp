/*
 * Resolves a request path in three steps: PagePath normalises or refuses it, the platform's
 * EmbeddedFile finds the bytes, and ContentTypeFor picks the type. The type is taken from the
 * normalised path, so "/" is served as HTML.
 */
#include "app/page/assets.h"

#include <array>
#include <utility>

namespace page {

std::string ContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The comparison is case-sensitive: "/a.PNG" falls through to the generic type.
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string_view> PagePath(std::string_view path) {
  if (path.empty() || path == "/") return "/index.html";
  // Two dots are refused anywhere, even inside a name such as "/a..b.js".
  if (path.front() != '/' || path.find("..") != std::string_view::npos) return std::nullopt;
  return path;
}

std::optional<Asset> FindAsset(std::string_view path) {
  auto pagePath = PagePath(path);
  if (!pagePath) return std::nullopt;
  auto data = EmbeddedFile(*pagePath);
  if (!data) return std::nullopt;
  return Asset(*data, ContentTypeFor(*pagePath));
}

}  // namespace page
