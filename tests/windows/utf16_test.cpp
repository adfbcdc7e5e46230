#include <gtest/gtest.h>

#include <string>

#include "common/platform/windows/utf16.h"

namespace {

using platform::windows::Narrow;
using platform::windows::Widen;

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string texts[] = {"", "plain", "第一集 片段", "🎬 clip", "a\tb\nc"};
  for (const std::string& text : texts) {
    auto wide = Widen(text);
    ASSERT_TRUE(wide) << text;
    EXPECT_EQ(Narrow(*wide), text);
  }
  EXPECT_EQ(*Widen("电影"), L"\u7535\u5f71");
  EXPECT_EQ(Widen("🎬")->size(), 2u);  // a surrogate pair
}

TEST(Utf16, RefusesTextThatIsNotUtf8) {
  // A lone continuation byte, a cut-off sequence, an overlong encoding, and
  // a GBK-encoded name as a Chinese system's ANSI calls would give it.
  const std::string broken[] = {"\x80", "ab\xe7\x94", "\xc0\xaf", "\xb5\xe7\xd3\xb0"};
  for (const std::string& text : broken) {
    auto wide = Widen(text);
    ASSERT_FALSE(wide);
    EXPECT_FALSE(wide.error().message.empty());
  }
}

TEST(Utf16, NarrowsAnUnpairedSurrogateToTheReplacementCharacter) {
  const std::wstring name = std::wstring(L"a") + wchar_t(0xD800) + L"b";
  EXPECT_EQ(Narrow(name), "a\xef\xbf\xbd" "b");
}

}  // namespace
