#include <gio/gio.h>

#include "app/page/assets.h"

extern "C" GResource* zentacut_page_get_resource(void);

namespace page {

// The resource is compiled into the program uncompressed, so the bytes that
// a lookup gives point into the program's own static data.
std::optional<std::string_view> EmbeddedFile(std::string_view pagePath) {
  std::string name = "/zentacut/page" + std::string(pagePath);
  GBytes* bytes = g_resource_lookup_data(zentacut_page_get_resource(), name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                         nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  g_bytes_unref(bytes);
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace page
