#pragma once
// A page file as GLib bytes that keep the file alive as long as GLib holds
// them.

#include <memory>

#include <glib.h>

#include "app/page/assets.h"

namespace window {

inline GBytes* AssetBytes(const page::Asset& asset) {
  auto* keep = new std::shared_ptr<const void>(asset.Keep());
  return g_bytes_new_with_free_func(asset.Data().data(), asset.Data().size(),
                                    [](gpointer held) { delete static_cast<std::shared_ptr<const void>*>(held); },
                                    keep);
}

}  // namespace window
