/*
 * Works out the addresses and the local port by layering defaults, environment variables and
 * flags, each overwriting the one before. It also records whether an address was given at all,
 * which decides later if a local service is started. The page links are derived separately, from
 * the finished settings.
 */
#include "app/program/settings.h"

#include <charconv>

#include "common/base/env.h"

namespace app {

namespace {

// Paths are appended to the base address unchanged, so a trailing slash
// would double theirs.
std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// The links follow the serviceUrl of the settings passed in. Init may replace that address with
// the local service's, so resolve the links from the settings kept in State.
PageLinks ResolvePageLinks(const Settings& settings) {
  auto orService = [&settings](const std::string& configured, const char* path) {
    return configured.empty() ? settings.serviceUrl + path : configured;
  };
  return {orService(settings.websiteUrl, "/"), orService(settings.supportQrUrl, "/support-qr.png"),
          orService(settings.showcaseUrl, "/showcase")};
}

base::Result<int> ParseLocalPort(const std::string& text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return base::Fail("the local port must be a number from 1 to 65535, got \"{}\"", text);
  }
  return port;
}

base::Result<Settings> ReadSettings(const SettingFlags& flags) {
  Settings settings;
  if (auto value = base::NonEmptyEnv("ZENTACUT_SERVICE_URL")) settings.serviceUrl = *value;
  if (auto value = base::NonEmptyEnv("ZENTACUT_WS_URL")) settings.wsUrl = *value;
  if (auto value = base::NonEmptyEnv("ZENTACUT_LOCAL_PORT")) {
    // Checked before the flags are looked at, so a bad port here is an error even when
    // --local-port is given.
    auto port = ParseLocalPort(*value);
    if (!port) return base::Fail("ZENTACUT_LOCAL_PORT: {}", port.error().message);
    settings.localPort = *port;
  }
  if (flags.serviceUrl) settings.serviceUrl = *flags.serviceUrl;
  if (flags.wsUrl) settings.wsUrl = *flags.wsUrl;
  // Asks whether an address was given, not whether it differs: naming the default address
  // explicitly still turns the local service off.
  settings.localService = !flags.serviceUrl && !base::NonEmptyEnv("ZENTACUT_SERVICE_URL");
  settings.wsUrlSet = flags.wsUrl || base::NonEmptyEnv("ZENTACUT_WS_URL");
  if (flags.localPort) settings.localPort = *flags.localPort;
  settings.serviceUrl = WithoutTrailingSlash(settings.serviceUrl);
  settings.websiteUrl = base::NonEmptyEnv("ZENTACUT_WEBSITE_URL").value_or("");
  settings.supportQrUrl = base::NonEmptyEnv("ZENTACUT_SUPPORT_QR_URL").value_or("");
  settings.showcaseUrl = base::NonEmptyEnv("ZENTACUT_SHOWCASE_URL").value_or("");
  return settings;
}

}  // namespace app
