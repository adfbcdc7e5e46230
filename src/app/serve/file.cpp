#include "app/serve/file.h"


#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "common/base/text.h"
#include "common/util/random_key.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"

namespace serve {

namespace {

// More ranges than a player ever asks for only make the answer expensive.
constexpr size_t kMaxRanges = 8;

void Error(httplib::Response& response, int status, const std::string& text, const std::string* path = nullptr) {
  nlohmann::json body = {{"error", text}};
  if (path) body["path"] = *path;
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

std::string HttpDate(time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// Reads "Sun, 06 Nov 1994 08:49:37 GMT", the one form HTTP/1.1 sends.
std::optional<time_t> ParseHttpDate(const std::string& text) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char weekday[4] = {}, month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, length = 0;
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", weekday, &day, month, &year, &hour,
                  &minute, &second, &length) != 7 ||
      static_cast<size_t>(length) != text.size() || std::string_view(weekday).size() != 3) {
    return std::nullopt;
  }
  size_t monthIndex = kMonths.find(month);
  if (std::string_view(month).size() != 3 || monthIndex == std::string_view::npos || monthIndex % 3 != 0) {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(monthIndex / 3 + 1)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  auto when = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return static_cast<time_t>(when.time_since_epoch().count());
}

// True when no requested range overlaps a file of `size` bytes.
bool Unsatisfiable(const httplib::Ranges& ranges, int64_t size) {
  for (const auto& [first, last] : ranges) {
    if (first == -1) {
      if (last > 0 && size > 0) return false;  // a suffix of `last` bytes
    } else if (first < size && (last == -1 || last >= first)) {
      return false;
    }
  }
  return true;
}

// The path to serve: the parameter decoded a second time, as callers that
// encode twice expect, unless the once-decoded path names an existing file
// (a name may itself hold "+" or "%41").
std::optional<std::string> ResolvePath(const std::string& once) {
  struct stat info {};
  if (stat(once.c_str(), &info) == 0) return once;
  return base::QueryUnescape(once);
}

// True when the file's bytes are on their way (200 or 206). `file` is the
// open regular file; the provider keeps it open until the answer is sent.
bool SendFile(const httplib::Request& request, httplib::Response& response, const std::string& path,
              std::shared_ptr<base::UniqueFd> file, const struct stat& info) {
  std::string type = ContentTypeByExtension(path);
  if (type.empty()) {
    // Anything the page does not show is only ever downloaded, never rendered.
    type = "application/octet-stream";
    response.set_header("Content-Disposition", "attachment");
  }
  response.set_header("Last-Modified", HttpDate(info.st_mtime));
  response.set_header("Accept-Ranges", "bytes");

  if (auto since = ParseHttpDate(request.get_header_value("If-Modified-Since")); since && info.st_mtime <= *since) {
    response.status = 304;
    return false;
  }
  int64_t size = info.st_size;
  if (request.ranges.size() > kMaxRanges || (!request.ranges.empty() && Unsatisfiable(request.ranges, size))) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return false;
  }
  // The server library cuts the requested ranges out of this provider and
  // answers 206 with Content-Range.
  response.set_content_provider(
      static_cast<size_t>(size), type,
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        while (length > 0) {
          ssize_t got = base::sys::ReadAt(file->get(), buffer, std::min(length, sizeof buffer), static_cast<int64_t>(offset));
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0 || !sink.write(buffer, static_cast<size_t>(got))) return false;
          offset += static_cast<size_t>(got);
          length -= static_cast<size_t>(got);
        }
        return true;
      },
      [file](bool) { file->Close(); });
  return true;
}

// Answers the request; true when the file itself is sent.
bool ServeFile(const httplib::Request& request, httplib::Response& response, const std::string& key) {
  if (!util::SameKey(request.get_param_value("key"), key)) {
    Error(response, 403, "禁止访问");
    return false;
  }
  std::string once = request.get_param_value("file");
  if (once.empty()) {
    Error(response, 400, "文件路径参数不能为空");
    return false;
  }
  auto path = ResolvePath(once);
  if (!path) {
    Error(response, 400, "文件路径格式错误");
    return false;
  }
  struct stat info {};
  if (stat(path->c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      Error(response, 404, "文件不存在", &*path);
    } else {
      spdlog::error("获取文件信息失败: {}", base::PathError("stat", *path, errno).message);
      Error(response, 500, "服务器内部错误");
    }
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    Error(response, 400, "请求的路径是目录，不是文件", &*path);
    return false;
  }
  // A pipe or a device would hold a worker forever, or do something on open.
  if (!S_ISREG(info.st_mode)) {
    Error(response, 400, "请求的路径不是普通文件", &*path);
    return false;
  }
  // Opened without blocking and checked again, in case the path was swapped
  // for something else since the look-up.
  auto file = std::make_shared<base::UniqueFd>(open(path->c_str(), O_RDONLY | base::sys::kOpenNoWait | base::sys::kOpenFlags));
  if (!file->ok() || fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (file->ok()) {
      Error(response, 400, "请求的路径不是普通文件", &*path);
    } else {
      spdlog::error("获取文件信息失败: {}", base::PathError("open", *path, errno).message);
      Error(response, 500, "服务器内部错误");
    }
    return false;
  }
  return SendFile(request, response, *path, std::move(file), info);
}

}  // namespace

std::string ContentTypeByExtension(const std::string& path) {
  // Only what the page plays or shows: video, audio, raster images and
  // subtitles. Everything else is sent as a download.
  static const std::map<std::string, std::string> kTypes = {
      {".mp4", "video/mp4"},       {".m4v", "video/mp4"},        {".webm", "video/webm"},
      {".mov", "video/quicktime"}, {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
      {".flv", "video/x-flv"},     {".ts", "video/mp2t"},        {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},       {".m4a", "audio/mp4"},        {".aac", "audio/aac"},
      {".flac", "audio/flac"},     {".ogg", "audio/ogg"},        {".opus", "audio/ogg"},
      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},      {".png", "image/png"},
      {".gif", "image/gif"},       {".webp", "image/webp"},      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},    {".vtt", "text/vtt; charset=utf-8"},
      {".srt", "text/plain; charset=utf-8"}, {".ass", "text/plain; charset=utf-8"},
      {".ssa", "text/plain; charset=utf-8"},
  };
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto found = kTypes.find(extension);
  return found == kTypes.end() ? "" : found->second;
}

void GetFile(const httplib::Request& request, httplib::Response& response, const std::string& key) {
  // Whatever lies on the disk never runs as a page of this origin.
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Content-Security-Policy", "sandbox");
  if (!ServeFile(request, response, key)) {
    // The server library cuts any body by the request's Range header, error
    // bodies included; only the file's own bytes may be cut.
    const_cast<httplib::Request&>(request).ranges.clear();
  }
}

}  // namespace serve
