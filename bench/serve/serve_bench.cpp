// Serving a 200 MB file from "/file" in 1 MB byte ranges to 8 concurrent
// clients, against nginx serving the same file on loopback in the same run.
// Run on demand: ninja -C <build> serve_bench && <build>/bench/serve/serve_bench
// nginx (Debian package nginx-light) must be on PATH for the comparison.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "app/serve/server.h"

namespace fs = std::filesystem;

namespace {

// Must stay a whole multiple of kRange: MakeFile writes whole blocks and Measure picks whole
// ranges, here 200 of them.
constexpr int64_t kFileSize = 200LL * 1024 * 1024;
constexpr int64_t kRange = 1024 * 1024;
constexpr int kClients = 8;
// With 8 clients this makes 800 requests, or 800 MB, per measured server.
constexpr int kRequestsPerClient = 100;

// Repeats one pseudo-random block, so memory use stays at 1 MB. The fixed seed gives the same
// bytes on each run.
void MakeFile(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kRange);
  std::mt19937 random(7);
  for (auto& byte : block) byte = static_cast<char>(random());
  for (int64_t written = 0; written < kFileSize; written += kRange) out.write(block.data(), kRange);
}

// Binding with port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket is closed before returning, so nothing reserves the port afterwards.
int FreePort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// The default of -1 also stands for a server that was never measured; main tests the sign before
// using the figures.
struct Figures {
  double megabytesPerSecond = -1;  // over all clients; -1 when a request failed
  double p99Millis = 0;            // 99th percentile of one request's latency
};

Figures Measure(int port, const std::string& target) {
  std::atomic<bool> failed{false};
  // Sized before the threads start, and each thread appends only to its own slot, so no lock is
  // needed.
  std::vector<std::vector<double>> latencies(kClients);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      // Reusing the connection keeps TCP setup out of most latencies.
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      // Seeding by client index makes both servers receive the same sequence of ranges per client.
      std::mt19937_64 random(c);
      for (int i = 0; i < kRequestsPerClient; ++i) {
        int64_t first = static_cast<int64_t>(random() % (kFileSize / kRange)) * kRange;
        // Both ends of a byte range are inclusive, hence the -1: block 3 gives
        // bytes=3145728-4194303.
        std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + kRange - 1);
        auto sent = std::chrono::steady_clock::now();
        auto result = client.Get(target.c_str(), {{"Range", range}});
        latencies[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        // Status 206 proves the range was honoured; a 200 reply with the whole file counts as a
        // failure.
        if (!result || result->status != 206 || static_cast<int64_t>(result->body.size()) != kRange) failed = true;
      }
    });
  }
  for (auto& client : clients) client.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figures figures;
  // One failed request voids the whole run, since quick errors would otherwise pass for speed.
  if (failed) return figures;
  figures.megabytesPerSecond = static_cast<double>(kClients) * kRequestsPerClient * kRange / (1024.0 * 1024.0) / seconds;
  std::vector<double> all;
  for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
  std::sort(all.begin(), all.end());
  // For 800 sorted values, 0.99 * 799 = 791.01 gives index 791, leaving eight values above it.
  figures.p99Millis = all[static_cast<size_t>(0.99 * static_cast<double>(all.size() - 1))];
  return figures;
}

// With "daemon off" nginx stays in the forked process, so the returned pid is the one main can
// signal and wait for.
pid_t StartNginx(const fs::path& folder, int port) {
  fs::path config = folder / "nginx.conf";
  std::ofstream out(config);
  out << "daemon off; worker_processes 2; pid " << (folder / "nginx.pid").string() << ";\n"
      << "error_log " << (folder / "nginx-error.log").string() << ";\n"
      << "events { worker_connections 256; }\n"
      << "http { access_log off; sendfile on; client_body_temp_path " << folder.string() << ";\n"
      << "  server { listen 127.0.0.1:" << port << "; root " << folder.string() << "; } }\n";
  // Flushes the configuration to disk before nginx reads it.
  out.close();
  pid_t child = fork();
  if (child == 0) {
    execlp("nginx", "nginx", "-c", config.c_str(), "-p", folder.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. Unlike exit, _exit does not flush stdio buffers copied from the
    // parent or run its exit handlers.
    _exit(127);
  }
  return child;
}

// Any HTTP reply counts, even an error status, because only the connection matters here. Refused
// connections give up after about 5 s (100 pauses of 50 ms).
bool WaitUntilServing(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(2, 0);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (client.Get("/")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main() {
  // The process id keeps simultaneous runs in separate folders.
  fs::path folder = fs::temp_directory_path() / ("zentacut-serve-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::path file = folder / "big.bin";
  MakeFile(file);

  serve::Options options;
  options.port = 0;
  serve::LocalServer ours(options);
  if (!ours.Listen()) {
    std::cerr << "cannot listen" << std::endl;
    return 1;
  }
  // Serve needs its own thread because this one runs the measurement; the loop below holds that
  // back until the server reports that it is running.
  std::thread serving([&] { (void)ours.Serve(); });
  while (!ours.IsRunning()) std::this_thread::yield();
  Figures oursFigures = Measure(ours.Port(), "/file?file=" + file.string());
  // Must precede the join, which waits for Serve to return. Our server is then gone before nginx
  // is measured, so the two do not compete.
  ours.Stop();
  serving.join();

  int nginxPort = FreePort();
  pid_t nginx = StartNginx(folder, nginxPort);
  Figures nginxFigures;
  if (WaitUntilServing(nginxPort)) nginxFigures = Measure(nginxPort, "/big.bin");
  kill(nginx, SIGTERM);
  // Waits for nginx to exit before its folder is deleted.
  waitpid(nginx, nullptr, 0);
  fs::remove_all(folder);

  std::printf("loopback /file: %.0f MB/s, p99 %.1f ms\n", oursFigures.megabytesPerSecond, oursFigures.p99Millis);
  // The exit status depends only on our own requests succeeding; the goals are printed but not
  // enforced.
  bool ok = oursFigures.megabytesPerSecond > 0;
  if (nginxFigures.megabytesPerSecond <= 0) {
    std::printf("nginx: not measured (is nginx on PATH?)\n");
    return ok ? 0 : 1;
  }
  std::printf("nginx:          %.0f MB/s, p99 %.1f ms\n", nginxFigures.megabytesPerSecond, nginxFigures.p99Millis);
  // Above 1 is better for throughput but worse for p99. The 20 ms goal applies to our own p99, not
  // to the ratio.
  std::printf("ratios (ours / nginx): throughput %.2f, p99 %.2f (goals: throughput >= 0.8, p99 under 20 ms)\n",
              oursFigures.megabytesPerSecond / nginxFigures.megabytesPerSecond, oursFigures.p99Millis / nginxFigures.p99Millis);
  return ok ? 0 : 1;
}
