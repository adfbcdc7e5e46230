#pragma once
// Addresses the application is built against, read once at start: a
// compiled-in default, replaced by an environment variable, replaced by a
// command-line flag. With no service address set at all, the application
// runs the local service in its own process and uses that.
//   service base address   ZENTACUT_SERVICE_URL   --service-url
//   push channel address   ZENTACUT_WS_URL        --ws-url
//   loopback server port   ZENTACUT_LOCAL_PORT    --local-port
//   the maker's web site   ZENTACUT_WEBSITE_URL
//   the support QR image   ZENTACUT_SUPPORT_QR_URL
//   the showcase page      ZENTACUT_SHOWCASE_URL
// The three pages default to the service's own addresses (PageLinks).

#include <optional>
#include <string>

#include "common/base/result.h"

namespace app {

struct Settings {
  std::string serviceUrl = "http://127.0.0.1:8686";
  std::string wsUrl = "ws://127.0.0.1:8686/ws";
  int localPort = 31321;
  // No service address was given: run the local service in this process,
  // with its data in the folder "service" of the working folder.
  bool localService = false;
  // The push channel's address was given explicitly.
  bool wsUrlSet = false;
  std::string websiteUrl;
  std::string supportQrUrl;
  std::string showcaseUrl;
};

// Values given on the command line; absent ones fall back.
struct SettingFlags {
  std::optional<std::string> serviceUrl;
  std::optional<std::string> wsUrl;
  std::optional<int> localPort;
};

// The settings in force: defaults, then the environment, then the flags.
// A port that is not a number from 1 to 65535 is an error naming its source.
base::Result<Settings> ReadSettings(const SettingFlags& flags);

// The maker's pages the page links to: the configured addresses, or else
// the service's own "/", "/support-qr.png" and "/showcase".
struct PageLinks {
  std::string website;
  std::string supportQr;
  std::string showcase;
};
PageLinks ResolvePageLinks(const Settings& settings);

// Reads a port number from 1 to 65535.
base::Result<int> ParseLocalPort(const std::string& text);

}  // namespace app
