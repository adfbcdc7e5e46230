#pragma once
// Subtitle font provisioning: fetching a font file into the working
// folder's "fonts" folder, which the subtitle renderer hands to FFmpeg, and
// on request installing it for every program, telling whether a font is
// installed, and opening a font file so the user can install it by hand.

#include <string>

#include "common/base/result.h"

namespace core::fonts {

// The folder of downloaded fonts, relative to the working folder.
inline constexpr const char* kFontDir = "fonts";

// Makes the font `name` (a file name; only its final path element is used)
// available in the fonts folder, downloading it from `url` unless a file of
// that name is already there. With `install`, also installs it into the
// system, waiting at most 30 s for the installation and falling back to the
// manual installation guide.
base::Status DownloadAndInstallFont(const std::string& name, const std::string& url, bool install);

// The font's file name as used on disk: only the final path element of
// `name` (after the last "/" or "\"), so a name never points outside the
// font folders. Empty when nothing usable is left ("", ".", "..").
std::string FontFileName(const std::string& name);

// Where the font `name` goes when it is installed into the system.
// Fails with "字体名称无效: %s" when the name has no usable file name.
base::Result<std::string> SystemFontPath(const std::string& name);

// Copies the local font file to systemPath and registers it.
base::Status installFontToSystem(const std::string& localPath, const std::string& systemPath);

// Whether the font `name` is installed into the system.
bool isFontInstalledInSystem(const std::string& name);

// Opens the font file with the desktop's font viewer, from which the user
// installs it. "字体文件不存在: %s" when the file is missing.
base::Status ShowFontInstallGuide(const std::string& path);

}  // namespace core::fonts
