// The service's resident memory under two loads that used to grow it
// without bound, measured on a real zentacut-service process:
//   - a push client that sends 400,000 heartbeats and never reads the
//     answers (the service drops it once its queue is full);
//   - one 1 GiB upload (the file streams to disk: the growth should be a
//     small fraction of the file, not twice its size), sampled as it runs.
// Each figure is the growth of the process's resident set over its own
// idle size, measured in the same run.
//   ninja -C build memory_bench zentacut-service &&
//   build/bench/localservice/memory_bench build/zentacut-service

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/util/md5.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPort = 18699;

// A /proc/PID/status field in KiB ("VmRSS", "VmHWM").
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int RunToEnd(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SignIn(httplib::Client& client) {
  nlohmann::json body = {{"acc", "13800138000"}, {"pass", util::MD5("bench-pw")}};
  for (int i = 0; i < 50; ++i) {
    if (auto answer = client.Post("/user/login", body.dump(), "application/json")) {
      return nlohmann::json::parse(answer->body)["data"].value("token", "");
    }
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// Uploads `size` bytes (an MP4 file's first bytes, then zeros) as one
// picture piece; the upload server's answer.
std::string UploadOf(httplib::Client& client, const std::string& token, size_t size) {
  nlohmann::json request = {{"upload_type", 2}, {"file_name", "big.mp4"}, {"file_size", size}};
  auto granted = client.Post("/aigc/file/gettoken", {{"Authorization", token}}, request.dump(), "application/json");
  std::string uploadToken = nlohmann::json::parse(granted->body)["data"]["token"];
  std::string head = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.mp4\"\r\n\r\n";
  std::string tail = "\r\n--b--\r\n";
  std::string start("\0\0\0\x18" "ftypisom", 12);
  std::string chunk(1 << 20, '\0');
  size_t total = head.size() + size + tail.size();
  auto answer = client.Post(
      "/api/file/upload", {{"Token", uploadToken}}, total,
      [&](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
        size_t inFile = offset - head.size();
        if (inFile < size) {
          if (inFile == 0) return sink.write(start.data(), start.size());
          return sink.write(chunk.data(), std::min(chunk.size(), size - inFile));
        }
        size_t inTail = inFile - size;
        return sink.write(tail.data() + inTail, tail.size() - inTail);
      },
      "multipart/form-data; boundary=b");
  return answer ? answer->body : "no answer: " + httplib::to_string(answer.error());
}

// Sends `count` heartbeats on a push channel and never reads the answers;
// then, for a few seconds while the service works through them, samples its
// resident size. Returns the peak and whether the service ended the channel.
std::pair<long, bool> UnreadHeartbeats(pid_t service, const std::string& token, int count) {
  namespace websocket = boost::beast::websocket;
  boost::asio::io_context ioc;
  websocket::stream<boost::asio::ip::tcp::socket> ws(ioc);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), kPort});
  ws.handshake("127.0.0.1", "/ws?app=1&token=" + token);
  ws.text(true);
  boost::beast::error_code ec;
  for (int i = 0; i < count && !ec; ++i) ws.write(boost::asio::buffer(std::string(R"({"type": "ping"})")), ec);
  long peak = 0;
  for (int i = 0; i < 300; ++i) {
    peak = std::max(peak, StatusKiB(service, "VmRSS"));
    std::this_thread::sleep_for(10ms);
  }
  // A channel the service ended shows as hung up, however much is unread.
  pollfd state{ws.next_layer().native_handle(), POLLRDHUP, 0};
  bool ended = ec || (::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)));
  return {peak, ended};
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : "build/zentacut-service";
  fs::path dir = fs::temp_directory_path() / "zentacut-memory-bench";
  fs::remove_all(dir);
  if (RunToEnd({program, "--data", dir.string(), "user", "add", "13800138000", "bench-pw"}) != 0) {
    std::fprintf(stderr, "cannot add the bench user with %s\n", program.c_str());
    return 1;
  }
  pid_t service = Spawn({program, "--listen", "127.0.0.1:" + std::to_string(kPort), "--data", dir.string()});
  httplib::Client client("127.0.0.1", kPort);
  client.set_read_timeout(600);
  client.set_write_timeout(600);
  std::string token = SignIn(client);
  if (token.empty()) {
    std::fprintf(stderr, "the service did not start\n");
    kill(service, SIGTERM);
    return 1;
  }
  long idle = StatusKiB(service, "VmRSS");
  std::printf("idle service: %ld MiB resident\n", idle / 1024);

  long before = StatusKiB(service, "VmRSS");
  auto [peak, dropped] = UnreadHeartbeats(service, token, 400000);
  std::printf("400,000 unread heartbeats: %s; peak resident %+ld MiB (%ld -> %ld MiB)\n",
              dropped ? "the client was dropped" : "the client was never dropped", (peak - before) / 1024,
              before / 1024, peak / 1024);

  // The resident size sampled while the upload runs (the high-water mark
  // would also hold the sign-in's password hash), over the size now.
  idle = StatusKiB(service, "VmRSS");
  constexpr size_t kUpload = size_t(1) << 30;
  std::atomic<bool> uploading{true};
  std::atomic<long> highest{idle};
  std::thread sampler([&] {
    while (uploading) {
      highest = std::max(highest.load(), StatusKiB(service, "VmRSS"));
      std::this_thread::sleep_for(5ms);
    }
  });
  auto started = std::chrono::steady_clock::now();
  std::string answer = UploadOf(client, token, kUpload);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  uploading = false;
  sampler.join();
  long grown = highest.load() - idle;
  std::printf("1 GiB upload in %.1f s: peak %ld MiB resident, %+ld MiB (%.3f of the file) | %s\n", seconds,
              highest.load() / 1024, grown / 1024, double(grown) * 1024 / kUpload, answer.substr(0, 60).c_str());

  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);
  fs::remove_all(dir);
  return 0;
}
