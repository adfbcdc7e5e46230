#pragma once
// Where the media tools are.

#include <string>

namespace ffmpeg {

// "./ffmpeg/bin/<name>" plus the platform's executable suffix, relative to
// the working folder; when that file does not exist, the bare name, which the
// runner looks up on PATH. name is "ffmpeg" or "ffprobe".
std::string ToolPath(const std::string& name);

// Where the user should put the media tools when they cannot be found, in
// the user's words, naming the folder in full: "请将 ffmpeg.exe 和
// ffprobe.exe 放到 C:\…\ffmpeg\bin 文件夹中".
std::string WhereToPutTools();

}  // namespace ffmpeg
