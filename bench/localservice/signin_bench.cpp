// Memory of the local service under 16 parallel wrong sign-ins, each a
// 32 MiB scrypt hash: the process's peak resident memory (VmHWM) rises by
// the hashes that run at once. Measured in one run: first through the
// service over HTTP (hashes bounded by its slots), then the same 16 hashes
// started together with no bound, as sign-in ran them before. Also the time
// of one sign-in alone, which the bound must not slow.
//   ninja -C build signin_bench && build/bench/localservice/signin_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "service/accounts/accounts.h"
#include "service/accounts/secrets.h"
#include "service/program/service.h"
#include "common/util/md5.h"

namespace {

constexpr int kParallel = 16;

// A "VmHWM:" or "VmRSS:" figure of this process, in MiB.
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024;
  }
  return 0;
}

// Peak memory is for the whole process's life, so each phase resets it.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string SignIn(int port, const std::string& phone, const std::string& password) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  nlohmann::json body{{"acc", phone}, {"pass", util::MD5(password)}};
  auto result = client.Post("/user/login", body.dump(), "application/json");
  if (!result) return "(no answer)";
  return nlohmann::json::parse(result->body).value("msg", "");
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "zentacut-signin-bench";
  std::filesystem::remove_all(dir);
  localservice::Options options;
  options.dataDir = dir.string();
  options.desktopNotifications = false;
  auto service = localservice::Service::Start(options);
  if (!service) return std::fprintf(stderr, "%s\n", service.error().message.c_str()), 1;
  (void)(*service)->Accounts().AddUser("13800138000", "pw");
  int port = (*service)->Port();

  // The fastest of three, for a sign-in alone and for its hash alone.
  std::string alone;
  double aloneSeconds = 1e9, hashSeconds = 1e9;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    start = std::chrono::steady_clock::now();
    alone = SignIn(port, "13800138000", "pw");
    aloneSeconds = std::min(aloneSeconds, Seconds(std::chrono::steady_clock::now() - start));
    start = std::chrono::steady_clock::now();
    (void)localservice::accounts::HashPassword(util::MD5("pw"));
    hashSeconds = std::min(hashSeconds, Seconds(std::chrono::steady_clock::now() - start));
  }

  ResetPeak();
  double base = StatusMiB("VmRSS:");
  std::vector<std::thread> threads;
  std::vector<std::string> answers(kParallel);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kParallel; ++i) {
    threads.emplace_back([&, i] { answers[i] = SignIn(port, "1390013900" + std::to_string(i % 10), "wrong"); });
  }
  for (auto& thread : threads) thread.join();
  double boundedSeconds = Seconds(std::chrono::steady_clock::now() - start);
  double bounded = StatusMiB("VmHWM:") - base;
  threads.clear();

  std::string stored = localservice::accounts::HashPassword("y");
  ResetPeak();
  base = StatusMiB("VmRSS:");
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kParallel; ++i) {
    threads.emplace_back([&stored] { (void)localservice::accounts::VerifyPassword("x", stored); });
  }
  for (auto& thread : threads) thread.join();
  double unboundedSeconds = Seconds(std::chrono::steady_clock::now() - start);
  double unbounded = StatusMiB("VmHWM:") - base;

  std::printf("one sign-in alone: %.3f s (one hash: %.3f s), answer \"%s\"\n", aloneSeconds, hashSeconds, alone.c_str());
  std::printf("16 parallel wrong sign-ins through the service: peak +%.0f MiB in %.2f s; first answer \"%s\"\n",
              bounded, boundedSeconds, answers[0].c_str());
  std::printf("16 parallel hashes with no bound (as before):     peak +%.0f MiB in %.2f s\n", unbounded,
              unboundedSeconds);
  std::printf("ratio unbounded / bounded: %.1fx\n", unbounded / std::max(bounded, 1.0));
  service->reset();
  std::filesystem::remove_all(dir);
}
