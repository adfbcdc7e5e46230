#pragma once
// Sending source media to the service's upload servers: for every file a
// one-off token from the service, then a multipart POST of the file to the
// upload server that the token names.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/api/http_api.h"
#include "app/api/records.h"
#include "common/base/result.h"

namespace upload {

// The pauses after a failed first and second attempt; tests shorten them.
struct Waits {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds second{2000};
};

// How far a batch has come: the bytes of its files sent so far (a retried
// file starts again from 0) and how many files are stored.
struct Sent {
  int64_t bytes = 0;
  int64_t total = 0;
  size_t filesDone = 0;
  size_t files = 0;
};
// Called from the transfers' threads as bytes go out.
using OnSent = std::function<void(const Sent&)>;
// A transfer's bytes of the file sent so far.
using OnBytes = std::function<void(int64_t)>;

// Uploads every file, at most three at once, and returns one FilesData per
// path at the path's position. uploadType is 2 for picture pieces, 1 for the
// sound file. Every file is checked before anything is sent; the batch fails
// with the first error any file reported.
base::Result<std::vector<api::requst::FilesData>> uploadFile(std::stop_token stop, api::HttpApi& httpApi,
                                                             const std::vector<std::string>& paths, int uploadType,
                                                             const Waits& waits = {}, const OnSent& onSent = {});

// One transfer to an upload server: the stored file's address, or an error.
base::Result<std::string> uploadFileToServer(std::stop_token stop, const std::string& server, const std::string& token,
                                             const std::string& path, const OnBytes& onBytes = {});

// The multipart POST itself: the reply body when the server answered 200.
base::Result<std::string> doRequestWithFile(std::stop_token stop, const std::string& server, const std::string& token,
                                            const std::string& path, const OnBytes& onBytes = {});

}  // namespace upload
