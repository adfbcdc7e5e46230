#pragma once
// The sign-in token file QLMVENV.ENV, kept between runs in the user's cache
// folder. The token itself must never be logged.

#include <string>

#include "common/base/result.h"

namespace util {

// The folder of the token file:
//   the home folder known: home/.cache/qlmv;
//   else XDG_CACHE_HOME when set and not empty (the file lies directly in it);
//   else HOME when set and not empty: HOME/.qlmv;
//   else the relative folder AppData/Local/qlmv under the working folder.
std::string GetUserCacheDir();

// The token, or the empty text when the file cannot be read. Creates nothing.
std::string GetUserToken();

// Writes exactly the token's characters. The folder is created (with its
// parents) for the current user only (0700); the file is readable and
// writable by the current user only (0600), also when it existed before.
base::Status SetUserToken(const std::string& token);

}  // namespace util
