/*
 * Turns the argument list into an Options value in one pass from left to right, and fails at the
 * first argument it can't use. An option that needs a value takes the next argument whatever it
 * looks like, and a repeated option keeps its last value. Settings flags are only recorded here as
 * given or absent; ReadSettings later ranks them above the environment.
 */
#include "app/program/options.h"

#include <charconv>

#include "common/base/env.h"

namespace app {

namespace {

base::Result<int> ParsePort(const std::string& text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars skips no spaces and stops at the first non-digit, so end must reach the end of the
  // text: "80a" stops after "80" and fails, as does an empty text.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return base::Fail("--port needs a number from 0 to 65535, got \"{}\"", text);
  }
  return port;
}

}  // namespace

base::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--browser") {
      options.browser = true;
    } else if (arg == "--test-hooks") {
      options.testHooks = true;
    } else if (arg == "--port") {
      if (i + 1 == args.size()) return base::Fail("--port needs a number");
      // The increment steps over the value, so the loop goes on with the argument after it.
      auto port = ParsePort(args[++i]);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
    } else if (arg == "--service-url" || arg == "--ws-url" || arg == "--local-port") {
      if (i + 1 == args.size()) return base::Fail("{} needs a value", arg);
      const std::string& value = args[++i];
      if (arg == "--service-url") {
        options.settings.serviceUrl = value;
      } else if (arg == "--ws-url") {
        options.settings.wsUrl = value;
      } else {
        auto port = ParseLocalPort(value);
        if (!port) return base::Fail("--local-port: {}", port.error().message);
        options.settings.localPort = *port;
      }
    } else {
      return base::Fail("unknown option: {}", arg);
    }
  }
  return options;
}

bool NoDisplay() {
  return !base::NonEmptyEnv("DISPLAY") && !base::NonEmptyEnv("WAYLAND_DISPLAY");
}

}  // namespace app
