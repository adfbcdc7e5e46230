#include "common/request/download.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/base/files.h"
#include "common/base/path.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"
#include "common/request/pool.h"
#include "common/util/files.h"

namespace request {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kOverallSeconds = 600;
constexpr long kConnectSeconds = 10;
constexpr auto kHeaderWait = std::chrono::seconds(30);
constexpr long kMaxRedirects = 10;

Pool& DownloadPool() {
  // Lives for the whole process, as does its worker.
  static Pool* pool = new Pool(Pool::Limits{.hostConnections = 20, .cachedConnections = 20});
  return *pool;
}

// The body as it arrives: a hidden temporary file beside the target. It is
// removed on every way out unless Commit renamed it to the target.
class PartFile {
 public:
  explicit PartFile(std::string target) : target_(std::move(target)) {}
  ~PartFile() {
    if (path_.empty()) return;
    file_.Close();
    ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool IsOpen() const { return file_.ok(); }

  // Creates the file under a name no other download uses (0666 less the umask).
  base::Status Open() {
    static std::atomic<unsigned> next{0};
    const fs::path target = base::Utf8Path(target_);
    for (;;) {
      const std::string name = "." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                               std::to_string(next.fetch_add(1));
      const std::string path = base::Utf8Text(target.parent_path() / base::Utf8Path(name));
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | base::sys::kOpenFlags, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return base::Fail(base::PathError("open", path, errno));
      file_.Reset(fd);
      path_ = path;
      return {};
    }
  }

  base::Status Write(const char* data, size_t size) {
    return base::WriteAll(file_.get(), path_, std::string_view(data, size));
  }

  // Flushes the whole body to disk, then gives it the target's name.
  base::Status Commit() {
    if (base::sys::Sync(file_.get()) != 0) return base::Fail(base::PathError("sync", path_, errno));
    if (file_.Close() != 0) return base::Fail(base::PathError("close", path_, errno));
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      return base::Fail(base::Error(fmt::format("rename {} {}: {}", path_, target_, base::ErrnoText(errno))));
    }
    path_.clear();
    return {};
  }

 private:
  std::string target_;
  std::string path_;  // empty until opened and again once committed
  base::UniqueFd file_;
};

// One download in flight, owned by DownloadFile and reached from libcurl's
// callbacks on the pool's worker.
struct Download {
  CURL* easy = nullptr;
  Clock::time_point started = Clock::now();
  PartFile file;
  long refusedStatus = 0;  // a status other than 200 whose body began
  std::optional<base::Error> fileError;
  bool headersLate = false;
  size_t maxBytes = SIZE_MAX;
  size_t received = 0;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};

  Download(const std::string& target, size_t limit) : file(target), maxBytes(limit) {}
};

long ResponseCode(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Only the body of a 200 reply is kept; any other ends the transfer.
size_t WriteOkBody(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const size_t bytes = size * count;
  const long status = ResponseCode(download->easy);
  if (status != 200) {
    download->refusedStatus = status;
    return 0;
  }
  download->received += bytes;
  if (download->received > download->maxBytes) {
    download->tooLarge = true;
    return 0;
  }
  if (!download->file.IsOpen()) {
    if (auto opened = download->file.Open(); !opened) {
      download->fileError = opened.error();
      return 0;
    }
  }
  if (auto written = download->file.Write(data, bytes); !written) {
    download->fileError = written.error();
    return 0;
  }
  return bytes;
}

// Called by libcurl while the transfer runs; a non-zero answer aborts it.
int CheckHeaderWait(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* download = static_cast<Download*>(user);
  if (ResponseCode(download->easy) != 0 || Clock::now() - download->started < kHeaderWait) return 0;
  download->headersLate = true;
  return 1;
}

void Configure(Download& download, const std::string& url) {
  CURL* easy = download.easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kDownloadUserAgent);
  // Only web addresses: a file:// address must never copy a local file.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteOkBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, download.errorText);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CheckHeaderWait);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &download);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, kOverallSeconds);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // Straight to the server: an empty proxy overrides the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
}

}  // namespace

base::Status DownloadFile(const std::string& url, const std::string& target, size_t maxBytes) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return base::Fail("cannot create an HTTP transfer");
  Download download(target, maxBytes);
  download.easy = easy.get();
  Configure(download, url);
  if (maxBytes != SIZE_MAX) {
    // A declared length over the limit is refused before any byte arrives.
    curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  }

  const CURLcode code = DownloadPool().Perform(easy.get(), std::stop_token());
  if (download.fileError) return base::Fail(*download.fileError);
  if (download.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return base::Fail("下载的文件超过{}字节", maxBytes);
  if (download.refusedStatus != 0) return base::Fail("下载失败，状态码：{}", download.refusedStatus);
  if (download.headersLate) return base::Fail("timeout awaiting response headers");
  if (code != CURLE_OK) {
    return base::Fail(base::Error(download.errorText[0] ? download.errorText : curl_easy_strerror(code)));
  }
  if (const long status = ResponseCode(easy.get()); status != 200) return base::Fail("下载失败，状态码：{}", status);

  // An empty body never reached WriteOkBody; it is still a whole file.
  if (!download.file.IsOpen()) {
    if (auto opened = download.file.Open(); !opened) return opened;
  }
  return download.file.Commit();
}

}  // namespace request
