/*
 * Names the finished video after the material's label, or with a random UUID when there is no
 * label, and looks in the output folder for a clash.
 */
#include "narrate/output_name.h"

#include <fmt/format.h>

#include "util/files.h"
#include "util/paths.h"
#include "util/uuid.h"

namespace narrate {

namespace {

// The last "/"-separated part, trailing "/" dropped first; "/" alone stays "/".
std::string LastPart(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

std::string RemarksStem(const std::string& remarks) {
  std::string part = LastPart(remarks);
  // Separators are searched along with the dot, so a dot before the last "\" is not taken for an
  // extension: "v1.2\clip" stays whole, while "day.one.mp4" gives "day.one".
  std::size_t dot = part.find_last_of("./\\");
  if (dot == std::string::npos || part[dot] != '.') return part;
  return part.substr(0, dot);
}

std::string GenerateOutputFileName(const types::ClipNarrate& bundle) {
  std::string remarks = bundle.Task.Video ? bundle.Task.Video->Remarks : std::string();
  if (remarks.empty()) return util::NewUUID() + ".mp4";

  std::string stem = RemarksStem(remarks);
  std::string name = stem + ".mp4";
  auto existing = util::GetOutputDir(util::kOutputDir, "", name);
  // Only the plain name is checked, not the one with the task id. A folder that cannot be resolved
  // counts as no clash.
  if (existing && util::CheckFileExists(*existing)) return fmt::format("{}_{}.mp4", stem, bundle.Task.ID);
  return name;
}

}  // namespace narrate
