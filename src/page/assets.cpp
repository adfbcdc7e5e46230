/*
 * Finds the page's files in the embedded GResource and pairs each with a content type chosen by
 * extension. Copies of an Asset share one GBytes, freed with the last reference.
 */
#include "page/assets.h"

#include <array>
#include <utility>

#include <gio/gio.h>

// Has C linkage, in the form glib-compile-resources generates.
extern "C" GResource* zentacut_page_get_resource(void);

namespace page {

// Takes over the caller's reference instead of adding one.
Asset::Asset(GBytes* bytes, std::string contentType)
    : bytes_(bytes, g_bytes_unref), contentType_(std::move(contentType)) {}

// The view is valid only while something still holds the bytes.
std::string_view Asset::Data() const {
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes_.get(), &size);
  return {static_cast<const char*>(data), size};
}

// The caller owns the returned reference and must release it.
GBytes* Asset::Bytes() const { return g_bytes_ref(bytes_.get()); }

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
    // Case matters: "a.PNG" gets the fallback type.
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<Asset> FindAsset(std::string_view path) {
  // Comes first so that front() below has a character to read.
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/' || path.find("..") != std::string_view::npos) return std::nullopt;
  GResource* resource = zentacut_page_get_resource();
  std::string name = "/zentacut/page" + std::string(path);
  GBytes* bytes = g_resource_lookup_data(resource, name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  return Asset(bytes, ContentTypeFor(path));
}

}  // namespace page
