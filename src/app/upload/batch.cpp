// The batch upload of a submission: every file checked first, then one task
// per file, at most three of them transferring at a time.

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "common/base/syserror.h"
#include "common/request/request.h"
#include "app/upload/upload.h"

namespace upload {

namespace {

constexpr int kAttempts = 3;

// What the tasks of one batch share.
struct Batch {
  Batch(std::stop_token stop, api::HttpApi& httpApi, int uploadType, const Waits& waits, const OnSent& onSent,
        size_t files)
      : stop(std::move(stop)),
        httpApi(httpApi),
        uploadType(uploadType),
        waits(waits),
        onSent(onSent),
        results(files),
        sent(files, 0) {}

  std::stop_token stop;
  api::HttpApi& httpApi;
  int uploadType;
  const Waits& waits;
  const OnSent& onSent;
  std::counting_semaphore<3> limiter{3};
  // Each task writes only its own position; read after all tasks have ended.
  std::vector<api::requst::FilesData> results;
  std::mutex mutex;                 // guards errors, sent, total and filesDone
  std::vector<base::Error> errors;  // in the order the tasks reported them
  std::vector<int64_t> sent;        // per file, the bytes of its current attempt
  int64_t total = 0;
  size_t filesDone = 0;

  // Notes how far file `index` is (or that it is stored) and tells the caller.
  void Report(size_t index, int64_t bytes, bool stored) {
    if (!onSent) return;
    Sent now;
    {
      std::lock_guard lock(mutex);
      sent[index] = bytes;
      if (stored) ++filesDone;
      for (int64_t each : sent) now.bytes += each;
      now.total = total;
      now.filesDone = filesDone;
      now.files = sent.size();
    }
    onSent(now);
  }
};

// Pauses before the next attempt; a stop of the batch cuts the pause short.
void PauseAfter(const Batch& batch, int attempt) {
  std::chrono::milliseconds wait = attempt == 1 ? batch.waits.first : batch.waits.second;
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, batch.stop, wait, [] { return false; });
}

base::Result<api::response::TokenData> RequestToken(Batch& batch, const api::requst::UploadTokenRequest& record) {
  for (int attempt = 1;; ++attempt) {
    // Once the batch is stopped, the service is not asked any more.
    if (batch.stop.stop_requested()) return base::Fail(base::Canceled());
    auto token = batch.httpApi.RequestUploadToken(record);
    if (token || attempt == kAttempts) return token;
    PauseAfter(batch, attempt);
  }
}

base::Result<api::requst::FilesData> UploadOne(Batch& batch, size_t index, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return base::Fail("文件在上传前已被删除: {}", path);
    return base::Fail("获取文件信息失败: {}", base::PathError("stat", path, errno).message);
  }
  api::requst::UploadTokenRequest record{batch.uploadType, base::Utf8Text(base::Utf8Path(path).filename()),
                                         static_cast<int64_t>(info.st_size)};
  auto token = RequestToken(batch, record);
  if (!token) return base::Fail(token.error());
  if (token->server_url.empty() || token->token.empty()) return base::Fail("初始化上传功能失败");

  base::Error last;
  auto onBytes = [&batch, index](int64_t bytes) { batch.Report(index, bytes, false); };
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    batch.Report(index, 0, false);
    auto url = uploadFileToServer(batch.stop, token->server_url, token->token, path, onBytes);
    if (url) {
      batch.Report(index, static_cast<int64_t>(info.st_size), true);
      return api::requst::FilesData{token->server_id, std::move(*url)};
    }
    last = url.error();
    spdlog::warn("文件[{}]上传失败(重试 {}/{}): {}", index, attempt, kAttempts, last.message);
    if (attempt < kAttempts) PauseAfter(batch, attempt);
  }
  return base::Fail("文件[{}]上传失败: {}", index, last.message);
}

// Every file must exist and hold at least one byte before anything is sent;
// gives their size in all.
base::Result<int64_t> CheckFiles(const std::vector<std::string>& paths) {
  int64_t total = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat info {};
    if (::stat(paths[i].c_str(), &info) != 0) {
      return base::Fail("文件[{}]不存在或无法访问: {}", i, base::PathError("stat", paths[i], errno).message);
    }
    if (info.st_size == 0) return base::Fail("文件[{}]为空: {}", i, paths[i]);
    total += info.st_size;
  }
  return total;
}

}  // namespace

base::Result<std::vector<api::requst::FilesData>> uploadFile(std::stop_token stop, api::HttpApi& httpApi,
                                                             const std::vector<std::string>& paths, int uploadType,
                                                             const Waits& waits, const OnSent& onSent) {
  auto total = CheckFiles(paths);
  if (!total) return base::Fail(total.error());

  Batch batch(stop, httpApi, uploadType, waits, onSent, paths.size());
  batch.total = *total;
  {
    std::vector<std::jthread> tasks;
    tasks.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      tasks.emplace_back([&batch, i, &path = paths[i]] {
        batch.limiter.acquire();
        auto uploaded = UploadOne(batch, i, path);
        batch.limiter.release();
        if (uploaded) {
          batch.results[i] = std::move(*uploaded);
          return;
        }
        std::lock_guard lock(batch.mutex);
        batch.errors.push_back(std::move(uploaded.error()));
      });
    }
  }  // every task has ended here

  if (!batch.errors.empty()) return base::Fail(batch.errors.front());
  spdlog::info("所有文件上传完成，共 {} 个文件", paths.size());
  return std::move(batch.results);
}

}  // namespace upload
