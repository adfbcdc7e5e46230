// Uploading a 1 GB set of six pieces with uploadFile to an upload server on
// loopback, against the curl command-line tool sending the same files to the
// same server, three at a time in both runs. Reports throughput, the ratio
// between the two, and the process's peak resident memory beside the size
// of the largest piece (the pieces are streamed, so memory must stay flat).
// Run on demand: ninja -C <build> upload_bench && <build>/bench/upload/upload_bench
// curl must be on PATH for the comparison.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/api/http_api.h"
#include "app/upload/upload.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int64_t kMegabyte = 1024 * 1024;
// 1024 MB in all; the largest piece is a quarter of it.
constexpr int64_t kPieceMegabytes[] = {256, 224, 192, 160, 128, 64};

void MakePiece(const fs::path& path, int64_t megabytes, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(4 * kMegabyte);
  std::mt19937 random(seed);
  for (auto& byte : block) byte = static_cast<char>(random());
  for (int64_t written = 0; written < megabytes * kMegabyte; written += static_cast<int64_t>(block.size())) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// The upload server and the token route, in this process; bodies are read and dropped.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.Post("/aigc/file/gettoken", [this](const httplib::Request&, httplib::Response& response) {
      nlohmann::json envelope{{"status", 2},
                              {"data", {{"server_id", 1}, {"server_url", BaseUrl()}, {"token", "bench"}}}};
      response.set_content(envelope.dump(), "application/json");
    });
    server_.Post("/api/file/upload",
                 [this](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& reader) {
                   // Multipart bodies are read part by part; only the bytes are counted.
                   reader([](const httplib::MultipartFormData&) { return true; },
                          [this](const char*, size_t length) {
                            received_ += static_cast<int64_t>(length);
                            return true;
                          });
                   response.set_content(R"({"status":"success","url":"stored"})", "application/json");
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int64_t TakeReceived() { return received_.exchange(0); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int64_t> received_{0};
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

// curl sending every piece as its own form, three transfers at a time; true when curl exited 0.
bool RunCurl(const std::string& url, const std::vector<std::string>& paths) {
  std::vector<std::string> args{"curl",   "--silent",   "--no-progress-meter", "--show-error",
                                "--fail", "--parallel", "--parallel-max",      "3"};
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) args.push_back("--next");
    for (const std::string& arg : {std::string("--output"), std::string("/dev/null"), std::string("-H"),
                                   std::string("Token: bench"), std::string("-F"), "file=@" + paths[i], url}) {
      args.push_back(arg);
    }
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  fs::path folder = fs::temp_directory_path() / ("upload_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<std::string> paths;
  int64_t total = 0;
  for (size_t i = 0; i < std::size(kPieceMegabytes); ++i) {
    fs::path piece = folder / ("piece" + std::to_string(i) + ".mp4");
    MakePiece(piece, kPieceMegabytes[i], static_cast<unsigned>(i + 1));
    paths.push_back(piece.string());
    total += kPieceMegabytes[i] * kMegabyte;
  }

  LoopbackServer server;
  api::HttpApi httpApi(api::API{server.BaseUrl(), "bench"});
  double residentBefore = PeakResidentMegabytes();

  auto started = std::chrono::steady_clock::now();
  auto uploaded = upload::uploadFile(std::stop_token(), httpApi, paths, 2);
  double ours = Seconds(started);
  int64_t oursReceived = server.TakeReceived();
  double residentPeak = PeakResidentMegabytes();

  started = std::chrono::steady_clock::now();
  bool curlOk = RunCurl(server.BaseUrl() + "/api/file/upload", paths);
  double theirs = Seconds(started);
  int64_t curlReceived = server.TakeReceived();

  fs::remove_all(folder);

  if (!uploaded) {
    std::cerr << "uploadFile failed: " << uploaded.error().message << "\n";
    return 1;
  }
  double megabytes = static_cast<double>(total) / kMegabyte;
  std::printf("pieces: %zu, %.0f MB in all, largest %lld MB\n", paths.size(), megabytes,
              static_cast<long long>(kPieceMegabytes[0]));
  std::printf("uploadFile: %.2f s, %.0f MB/s (%lld bytes received)\n", ours, megabytes / ours,
              static_cast<long long>(oursReceived));
  std::printf("peak resident memory: %.1f MB before, %.1f MB after uploading (largest piece %lld MB)\n", residentBefore,
              residentPeak, static_cast<long long>(kPieceMegabytes[0]));
  if (!curlOk) {
    std::printf("curl: failed or not installed; no comparison\n");
    return 0;
  }
  std::printf("curl --parallel-max 3: %.2f s, %.0f MB/s (%lld bytes received)\n", theirs, megabytes / theirs,
              static_cast<long long>(curlReceived));
  std::printf("uploadFile takes %.2fx curl's time (goal: at most 2x)\n", ours / theirs);
  return 0;
}
