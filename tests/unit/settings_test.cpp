// Settings: compiled-in defaults, replaced by the environment, replaced by flags.

#include <gtest/gtest.h>

#include "app/program/options.h"
#include "app/program/settings.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;

// Runs ReadSettings three times, adding one layer each time, with a different value per layer so
// that the winner is clear.
TEST(Settings, FlagsBeatTheEnvironmentWhichBeatsTheDefaults) {
  // The null values stand for "not set", so that variables from the developer's shell do not hide
  // the compiled-in defaults.
  ScopedEnv service("ZENTACUT_SERVICE_URL", nullptr);
  ScopedEnv push("ZENTACUT_WS_URL", nullptr);
  ScopedEnv port("ZENTACUT_LOCAL_PORT", nullptr);
  auto defaults = app::ReadSettings({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->localPort, 31321);
  EXPECT_FALSE(defaults->serviceUrl.empty());
  EXPECT_TRUE(defaults->localService);  // no address: the local service runs in the process

  ScopedEnv serviceSet("ZENTACUT_SERVICE_URL", "https://svc.example/");
  ScopedEnv pushSet("ZENTACUT_WS_URL", "wss://svc.example/ws");
  ScopedEnv portSet("ZENTACUT_LOCAL_PORT", "40001");
  auto fromEnvironment = app::ReadSettings({});
  ASSERT_TRUE(fromEnvironment);
  EXPECT_EQ(fromEnvironment->serviceUrl, "https://svc.example");  // paths carry their own slash
  EXPECT_EQ(fromEnvironment->wsUrl, "wss://svc.example/ws");
  EXPECT_EQ(fromEnvironment->localPort, 40001);
  EXPECT_FALSE(fromEnvironment->localService);
  EXPECT_EQ(app::ResolvePageLinks(*fromEnvironment).website, "https://svc.example/");
  EXPECT_EQ(app::ResolvePageLinks(*fromEnvironment).showcase, "https://svc.example/showcase");
  {
    // The website has a variable of its own. It replaces that one link, and supportQr still
    // follows the service address.
    ScopedEnv website("ZENTACUT_WEBSITE_URL", "https://maker.example/");
    auto links = app::ResolvePageLinks(*app::ReadSettings({}));
    EXPECT_EQ(links.website, "https://maker.example/");
    EXPECT_EQ(links.supportQr, "https://svc.example/support-qr.png");
  }

  // The variables are still set at this point, so reading 40002 rather than 40001 shows that the
  // flag wins.
  auto options = app::ParseOptions({"--service-url", "http://127.0.0.1:9", "--local-port", "40002", "--ws-url",
                                    "ws://127.0.0.1:9/ws"});
  ASSERT_TRUE(options) << options.error().message;
  auto fromFlags = app::ReadSettings(options->settings);
  ASSERT_TRUE(fromFlags);
  EXPECT_EQ(fromFlags->serviceUrl, "http://127.0.0.1:9");
  EXPECT_EQ(fromFlags->wsUrl, "ws://127.0.0.1:9/ws");
  EXPECT_EQ(fromFlags->localPort, 40002);
  EXPECT_FALSE(fromFlags->localService);
}

// One address is enough to switch the local service off. wsUrlSet stays false because neither a
// flag nor a variable named the push address.
TEST(Settings, AnAddressFlagAloneTurnsTheLocalServiceOff) {
  ScopedEnv service("ZENTACUT_SERVICE_URL", nullptr);
  ScopedEnv push("ZENTACUT_WS_URL", nullptr);
  auto options = app::ParseOptions({"--service-url", "http://127.0.0.1:9"});
  ASSERT_TRUE(options);
  auto read = app::ReadSettings(options->settings);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->localService);
  EXPECT_FALSE(read->wsUrlSet);
}

TEST(Settings, BadPortsAreRefusedWithTheirSource) {
  {
    // 70000 is above 65535, the highest port. The message begins with the variable's name so that
    // the user knows which setting to correct.
    ScopedEnv port("ZENTACUT_LOCAL_PORT", "70000");
    auto read = app::ReadSettings({});
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("ZENTACUT_LOCAL_PORT: ")) << read.error().message;
  }
  // Flags are refused already while parsing, before ReadSettings runs: text that is no number,
  // port 0, and a flag without its value.
  for (auto args : std::vector<std::vector<std::string>>{{"--local-port", "abc"}, {"--local-port", "0"}, {"--ws-url"}}) {
    auto options = app::ParseOptions(args);
    EXPECT_FALSE(options) << args[0];
  }
}

}  // namespace
