// Start-up with a sign-in token on file: the push channel connects once the
// page is ready, and only once.

#include <gtest/gtest.h>

#include "app/program/state.h"
#include "support/fake_push.h"
#include "support/temp_dir.h"
#include "common/util/token.h"

namespace {

class PageReadyTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
  }
  void TearDown() override {
    home.reset();
    TempDirTest::TearDown();
  }
  std::unique_ptr<testsupport::ScopedEnv> home;
};

TEST_F(PageReadyTest, ATokenOnFileConnectsThePushChannel) {
  testsupport::FakePushChannel push;
  ASSERT_TRUE(util::SetUserToken("saved"));
  app::Settings settings;
  settings.wsUrl = push.Url();
  auto state = app::Init(settings);
  EXPECT_EQ(state->httpApi.Held().Apikey, "saved");

  app::Ready(*state);
  EXPECT_TRUE(state->socket->IsConnected());
  ASSERT_TRUE(push.WaitForConnections(1));
  EXPECT_EQ(push.Targets()[0], "/ws?app=1&token=saved");

  // A reload of the page finds the channel connected and leaves it alone.
  app::Ready(*state);
  EXPECT_EQ(push.Targets().size(), 1u);
}

TEST_F(PageReadyTest, WithoutATokenNothingConnects) {
  testsupport::FakePushChannel push;
  app::Settings settings;
  settings.wsUrl = push.Url();
  auto state = app::Init(settings);
  app::Ready(*state);
  EXPECT_FALSE(state->socket->IsConnected());
  EXPECT_TRUE(push.Targets().empty());
}

}  // namespace
