// One file sent to an upload server as a multipart form. The file is read
// from disk while it is sent, so memory stays flat whatever its size.


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base/path.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"
#include "common/request/request.h"
#include "app/upload/client.h"
#include "app/upload/upload.h"

namespace upload {

namespace {

// The upload server's answer.
struct FileUploadResponse {
  std::string status;  // exactly "success" when stored
  std::string message;
  std::string url;
};

void from_json(const nlohmann::json& j, FileUploadResponse& r) {
  // Absent keys stay empty; present ones must be texts.
  if (j.is_null()) return;
  if (j.contains("status")) j.at("status").get_to(r.status);
  if (j.contains("message")) j.at("message").get_to(r.message);
  if (j.contains("url")) j.at("url").get_to(r.url);
}

// The file being sent, read by libcurl through ReadFile and SeekFile.
struct Source {
  int fd = -1;
  std::string path;
  std::optional<base::Error> readError;
};

size_t ReadFile(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<Source*>(user);
  ssize_t got = 0;
  do {
    got = ::read(source->fd, buffer, size * count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    source->readError = base::PathError("read", source->path, errno);
    return CURL_READFUNC_ABORT;
  }
  return static_cast<size_t>(got);
}

// libcurl rewinds the part when it must send it again (e.g. after a redirect
// or an authentication round).
int SeekFile(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<Source*>(user);
  return ::lseek(source->fd, static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

// What a running transfer keeps: the reply, and what its callbacks saw.
struct Exchange {
  std::stop_token stop;
  OnBytes onBytes;
  curl_off_t fileSize = 0;
  curl_off_t reported = 0;  // the file's bytes last handed to onBytes
  std::string body;
  long finalStatus = 0;  // the status of the last non-interim status line
  std::optional<std::chrono::steady_clock::time_point> sentAt;
  bool headerTimeout = false;
  request::ConnectWatch connecting{kConnectLimits};
  std::optional<std::string> connectTimeout;  // the connect step that overran
  CURL* easy = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

// Notes the status line of every reply; interim "100 Continue" ones do not count.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  int status = 0;
  if (line.starts_with("HTTP/") && std::sscanf(std::string(line).c_str(), "HTTP/%*s %d", &status) == 1 &&
      status >= 200) {
    static_cast<Exchange*>(user)->finalStatus = status;
  }
  return size * count;
}

// Aborts on a stop, when a connect step overruns its limit, and when the
// reply's headers are late once all is sent.
int Watch(void* user, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->stop.stop_requested()) return 1;
  // The form's own lines count in upNow; only the file's bytes are told.
  if (curl_off_t sent = std::min(upNow, exchange->fileSize); exchange->onBytes && sent > exchange->reported) {
    exchange->reported = sent;
    exchange->onBytes(sent);
  }
  exchange->connectTimeout = exchange->connecting.Check(exchange->easy);
  if (exchange->connectTimeout) return 1;
  if (exchange->finalStatus != 0 || upTotal == 0 || upNow < upTotal) return 0;
  auto now = std::chrono::steady_clock::now();
  if (!exchange->sentAt) exchange->sentAt = now;
  if (now - *exchange->sentAt > std::chrono::seconds(kHeaderSeconds)) {
    exchange->headerTimeout = true;
    return 1;
  }
  return 0;
}

// The error of a failed transfer, named after the step that failed.
base::Error TransferError(CURLcode code, const Exchange& exchange, const Source& source) {
  if (source.readError) return base::Error(fmt::format("复制文件内容失败: {}", source.readError->message));
  std::string cause = exchange.errorText[0] ? exchange.errorText : curl_easy_strerror(code);
  if (exchange.stop.stop_requested()) cause = base::kCanceledText;
  if (exchange.headerTimeout) cause = "timeout awaiting response headers";
  if (exchange.connectTimeout) cause = *exchange.connectTimeout;
  // Once the reply's status has come, the failure was in reading its body.
  if (exchange.finalStatus != 0) return base::Error(fmt::format("读取响应失败: {}", cause));
  return base::Error(fmt::format("执行请求失败: {}", cause));
}

// Owns the libcurl objects of one transfer and frees them on every way out.
struct Handles {
  CURL* easy = nullptr;
  curl_mime* form = nullptr;
  curl_slist* headers = nullptr;
  CURLU* url = nullptr;
  ~Handles() {
    if (easy) curl_easy_cleanup(easy);
    curl_mime_free(form);
    curl_slist_free_all(headers);
    curl_url_cleanup(url);
  }
};

// The form: one part named "file" with the file's base name and bytes.
base::Status BuildForm(Handles& handles, Source& source, curl_off_t size) {
  handles.form = curl_mime_init(handles.easy);
  curl_mimepart* part = handles.form ? curl_mime_addpart(handles.form) : nullptr;
  if (!part) return base::Fail("创建表单文件失败: {}", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  std::string name = base::Utf8Text(base::Utf8Path(source.path).filename());
  CURLcode code = curl_mime_name(part, "file");
  if (code == CURLE_OK) code = curl_mime_filename(part, name.c_str());
  if (code == CURLE_OK) code = curl_mime_type(part, "application/octet-stream");
  if (code == CURLE_OK) code = curl_mime_data_cb(part, size, ReadFile, SeekFile, nullptr, &source);
  if (code != CURLE_OK) return base::Fail("创建表单文件失败: {}", curl_easy_strerror(code));
  return {};
}

}  // namespace

base::Result<std::string> doRequestWithFile(std::stop_token stop, const std::string& server, const std::string& token,
                                            const std::string& path, const OnBytes& onBytes) {
  std::string target = fmt::format("{}/api/file/upload", server);

  base::UniqueFd file(::open(path.c_str(), O_RDONLY | base::sys::kOpenFlags));
  if (!file.ok()) return base::Fail("打开文件失败: {}", base::PathError("open", path, errno).message);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return base::Fail("打开文件失败: {}", base::PathError("stat", path, errno).message);
  Source source{file.get(), path, std::nullopt};

  Handles handles;
  handles.url = curl_url();
  if (!handles.url) return base::Fail("创建请求失败: {}", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (CURLUcode bad = curl_url_set(handles.url, CURLUPART_URL, target.c_str(), 0); bad != CURLUE_OK) {
    return base::Fail("创建请求失败: parse \"{}\": {}", target, curl_url_strerror(bad));
  }
  handles.easy = curl_easy_init();
  if (!handles.easy) return base::Fail("创建请求失败: {}", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (auto form = BuildForm(handles, source, static_cast<curl_off_t>(info.st_size)); !form)
    return base::Fail(form.error());

  handles.headers = curl_slist_append(nullptr, ("Token: " + token).c_str());
  handles.headers = curl_slist_append(handles.headers, "Accept: application/json");
  // libcurl would ask for "100 Continue" on every form above 1 MiB; a server
  // that ignores it would cost a stall on each piece.
  handles.headers = curl_slist_append(handles.headers, "Expect:");

  Exchange exchange;
  exchange.stop = stop;
  exchange.onBytes = onBytes;
  exchange.fileSize = static_cast<curl_off_t>(info.st_size);
  exchange.easy = handles.easy;
  CURL* easy = handles.easy;
  curl_easy_setopt(easy, CURLOPT_CURLU, handles.url);
  curl_easy_setopt(easy, CURLOPT_MIMEPOST, handles.form);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, Watch);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange.errorText);
  ApplyLimits(easy);

  if (stop.stop_requested()) return base::Fail(base::ErrorKind::kCanceled, "执行请求失败: {}", base::kCanceledText);
  CURLcode code = UploadPool().Perform(easy, stop);
  if (code != CURLE_OK) return base::Fail(TransferError(code, exchange, source));

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return base::Fail("API请求失败，状态码: {}, 响应: {}", status, exchange.body);
  return std::move(exchange.body);
}

base::Result<std::string> uploadFileToServer(std::stop_token stop, const std::string& server, const std::string& token,
                                             const std::string& path, const OnBytes& onBytes) {
  auto body = doRequestWithFile(stop, server, token, path, onBytes);
  if (!body) return base::Fail("发送请求失败: {}", body.error().message);
  FileUploadResponse reply;
  try {
    nlohmann::json decoded = nlohmann::json::parse(*body);
    // null decodes to an empty reply; any other non-object cannot be one.
    if (!decoded.is_object() && !decoded.is_null()) {
      return base::Fail("解析响应失败: cannot decode a JSON {} as the upload reply", decoded.type_name());
    }
    reply = decoded.get<FileUploadResponse>();
  } catch (const nlohmann::json::exception& e) {
    return base::Fail("解析响应失败: {}", e.what());
  }
  if (reply.status != "success") return base::Fail(base::Error(reply.message));
  return reply.url;
}

}  // namespace upload
