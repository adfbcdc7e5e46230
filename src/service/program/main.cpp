// zentacut-service: the local service as a program of its own.
//   zentacut-service [--listen HOST:PORT] [--data DIR] [--read-local-files]
//   zentacut-service [--data DIR] user add|list|passwd|remove ...

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "service/program/admin.h"
#include "service/program/service.h"
#include "service/program/stop_signal.h"
#include "common/util/log.h"

namespace {

constexpr const char* kUsage =
    "usage: zentacut-service [--listen HOST:PORT] [--data DIR] [--read-local-files]\n"
    "       zentacut-service [--data DIR] user add PHONE PASSWORD | user list | user passwd PHONE PASSWORD | user remove PHONE";

bool ParseListen(const std::string& text, localservice::Options& options) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  int port = 0;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  auto [last, ec] = std::from_chars(begin, end, port);
  if (ec != std::errc() || last != end || port < 0 || port > 65535) return false;
  options.host = text.substr(0, colon);
  options.port = port;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  util::InitLogging();
  localservice::Options options;
  options.port = 8686;
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--listen" && i + 1 < args.size()) {
      if (!ParseListen(args[++i], options)) {
        std::cerr << "--listen needs HOST:PORT, got \"" << args[i] << "\"\n" << kUsage << std::endl;
        return 2;
      }
    } else if (args[i] == "--data" && i + 1 < args.size()) {
      options.dataDir = args[++i];
    } else if (args[i] == "--read-local-files") {
      // One user's own service on their own machine: a material's path may
      // be read, as by the service inside the application.
      options.readLocalSources = true;
    } else {
      break;
    }
  }
  if (i < args.size()) {
    if (args[i] != "user") {
      std::cerr << kUsage << std::endl;
      return 2;
    }
    return localservice::RunUserCommand(options.dataDir, std::vector<std::string>(args.begin() + i + 1, args.end()),
                                        std::cout, std::cerr);
  }

  // Before any thread starts: every thread inherits how stops are taken.
  localservice::PrepareForStopSignal();

  auto service = localservice::Service::Start(options);
  if (!service) {
    std::cerr << service.error().message << std::endl;
    return 1;
  }
  std::cout << "Zentacut service: " << (*service)->BaseUrl() << std::endl;
  localservice::WaitForStopSignal();
  spdlog::info("本地服务正在停止");
  (*service)->Stop();
  return 0;
}
