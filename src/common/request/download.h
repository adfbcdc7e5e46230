#pragma once
// The download client: one process-wide connection pool for fetching files
// (overall limit 10 minutes per download, connecting with the TLS handshake
// within 10 s, response headers within 30 s, at most 20 connections per
// host, never a proxy, redirects followed).

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/base/result.h"

namespace request {

// The browser-like User-Agent that downloads are sent with.
inline constexpr const char* kDownloadUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.124 "
    "Safari/537.36";

// GETs `url` into the file `target`. The body is written to a temporary file
// beside the target, which is renamed to the target only once the whole body
// has arrived, so a broken or refused download never leaves a file that looks
// whole. A status other than 200 fails with "下载失败，状态码：%d"; transport
// and file errors are returned in their own words. A body longer than
// `maxBytes` ends the transfer with "下载的文件超过%d字节" and leaves no file.
base::Status DownloadFile(const std::string& url, const std::string& target, std::size_t maxBytes = SIZE_MAX);

}  // namespace request
