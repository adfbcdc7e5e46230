// The local service's own web pages, which the application links to as the
// maker's web site, the showcase and the support QR picture.

#include <gtest/gtest.h>

#include "support/local_service_fixture.h"
#include "common/util/base64.h"

namespace {

class LocalServiceSite : public testsupport::LocalServiceTest {};

TEST_F(LocalServiceSite, HomeAndShowcaseAreHtmlPages) {
  for (const auto& [path, heading] : {std::pair{"/", "Zentacut 本地服务"}, std::pair{"/showcase", "案例展示"}}) {
    auto page = client->Get(path);
    EXPECT_EQ(page.http, 200) << path;
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8") << path;
    EXPECT_NE(page.raw.find(heading), std::string::npos) << path;
    EXPECT_EQ(page.raw.find("<script"), std::string::npos) << path;
  }
  EXPECT_EQ(client->Get("/nothing-here").http, 404);
}

// A QR code has its three finder squares in the top-left, top-right and
// bottom-left corners, each a dark ring of 7 modules with a light ring inside;
// between them run the timing lines of alternating modules along row and
// column 6; and the quiet border around the code is light.
TEST_F(LocalServiceSite, SupportQrIsAReadableQrPicture) {
  auto answer = client->Get("/support-qr.png");
  ASSERT_EQ(answer.http, 200);
  EXPECT_EQ(answer.contentType, "image/png");
  auto pixels = testsupport::DecodeServicePng("data:image/png;base64," + util::Base64Encode(answer.raw));
  ASSERT_EQ(pixels.width, pixels.height);
  constexpr int kModule = 8, kQuiet = 4;
  int modules = pixels.width / kModule - 2 * kQuiet;
  ASSERT_GE(modules, 21);
  ASSERT_EQ((modules - 21) % 4, 0) << "a QR code is 21 + 4k modules wide";
  auto dark = [&](int column, int row) {
    int x = (column + kQuiet) * kModule + kModule / 2, y = (row + kQuiet) * kModule + kModule / 2;
    return static_cast<unsigned char>(pixels.rgb[(static_cast<size_t>(y) * pixels.width + x) * 3]) < 128;
  };
  auto finderAt = [&](int left, int top) {
    return dark(left, top) && dark(left + 6, top + 6) && !dark(left + 1, top + 1) && dark(left + 3, top + 3);
  };
  EXPECT_TRUE(finderAt(0, 0));
  EXPECT_TRUE(finderAt(modules - 7, 0));
  EXPECT_TRUE(finderAt(0, modules - 7));
  for (int i = 8; i < modules - 8; ++i) {
    EXPECT_EQ(dark(i, 6), i % 2 == 0) << "timing row at " << i;
    EXPECT_EQ(dark(6, i), i % 2 == 0) << "timing column at " << i;
  }
  EXPECT_FALSE(dark(-1, -1));
  EXPECT_FALSE(dark(modules, modules));
}

}  // namespace
