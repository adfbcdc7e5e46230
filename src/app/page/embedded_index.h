#pragma once
// The index of the page's files among the program's resources on Windows,
// written at build time next to the resource script.

#include <cstddef>
#include <string_view>

namespace page {

struct EmbeddedEntry {
  std::string_view path;  // "/index.html", "/assets/…"
  int id;                 // the RCDATA resource's number
};

extern const EmbeddedEntry kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace page
