#include <windows.h>

#include <algorithm>

#include "app/page/assets.h"
#include "app/page/embedded_index.h"

namespace page {

// Each file of the page is a resource of the program (RCDATA, numbered);
// the generated index gives the number for a path. A loaded resource stays
// mapped as long as the program runs.
std::optional<std::string_view> EmbeddedFile(std::string_view pagePath) {
  const auto* end = kEmbeddedFiles + kEmbeddedFileCount;
  const auto* found = std::find_if(kEmbeddedFiles, end, [&](const EmbeddedEntry& entry) { return entry.path == pagePath; });
  if (found == end) return std::nullopt;
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(found->id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!resource) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

}  // namespace page
