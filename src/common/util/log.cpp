/*
 * Makes a thread-safe standard error logger spdlog's default, flushing at info level and above.
 */
#include "common/util/log.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace util {

void InitLogging() {
  // spdlog throws if this name is already registered.
  auto logger = spdlog::stderr_logger_mt("zentacut");
  logger->set_pattern("%Y/%m/%d %H:%M:%S %v");
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

}  // namespace util
