/*
 * Keeps the token in one file whose path reads and writes derive afresh from GetUserCacheDir, so a
 * changed environment also changes which file is used.
 */
#include "common/util/token.h"

#include <filesystem>
#include <optional>

#include "common/base/path.h"
#include "common/base/env.h"
#include "common/platform/platform.h"
#include "common/util/files.h"
#include "common/util/replace_file.h"

namespace util {

namespace {

constexpr const char* kTokenFileName = "QLMVENV.ENV";

std::string TokenFilePath() { return base::Utf8Text(base::Utf8Path(GetUserCacheDir()) / kTokenFileName); }

}  // namespace

std::string GetUserCacheDir() {
  namespace fs = std::filesystem;
  if (auto home = platform::HomeDir()) return base::Utf8Text(base::Utf8Path(*home) / ".cache" / "qlmv");
  if (auto cache = base::NonEmptyEnv("XDG_CACHE_HOME")) return *cache;
  // Only reachable where the home folder is not HOME itself (Windows).
  if (auto home = base::NonEmptyEnv("HOME")) return base::Utf8Text(base::Utf8Path(*home) / ".qlmv");
  return (fs::path("AppData") / "Local" / "qlmv").string();
}

std::string GetUserToken() {
  // A missing file and an empty one both give empty text, so callers cannot tell them apart.
  auto token = ReadFile(TokenFilePath());
  return token ? *token : std::string();
}

base::Status SetUserToken(const std::string& token) {
  // The folder has to exist first, because ReplaceFile puts its temporary file beside the target.
  if (auto made = MkdirAll(GetUserCacheDir(), 0700); !made) return made;
  return ReplaceFile(TokenFilePath(), token, 0600);
}

}  // namespace util
