#pragma once
// Where working files are placed and how derived file names are made.

#include <string>

#include "common/base/result.h"

namespace util {

// Kinds of working folder for GetOutputDir.
inline constexpr int kTempDir = 1;    // "temp": intermediate files
inline constexpr int kOutputDir = 2;  // "output": finished results

// The working folder, then "temp" (kind 1) or "output" (kind 2) or nothing
// (any other kind), then subFolder when it is not empty (it may hold "/" for
// deeper levels). The folder is created with its parents (0777); with a file
// name the folder joined with it is returned, the file itself is not created.
base::Result<std::string> GetOutputDir(int kind, const std::string& subFolder, const std::string& fileName);

// MD5 hex of text followed by extension (with its dot); an empty text gives
// just the extension.
std::string GetFileName(const std::string& text, const std::string& extension);

// The user's home folder, or why it cannot be found.
base::Result<std::string> UserHomeDir();

}  // namespace util
