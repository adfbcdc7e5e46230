/*
 * Checks that decoding undoes encoding, that known padded texts give the expected bytes, and that
 * text departing from the standard form is refused, not repaired.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/util/base64.h"

namespace {

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The lengths leave 0, 1 and 2 bytes over after groups of three, which covers every amount of
  // padding: 255 is 85 whole groups, 256 leaves one byte.
  for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{255}, size_t{256}}) {
    std::string part = bytes.substr(0, length);
    auto decoded = util::Base64Decode(util::Base64Encode(part));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, part) << length;
  }
}

TEST(Base64, DecodesStandardPaddedText) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  // "+/+/" holds the values 62, 63, 62, 63, whose bits regroup to fb ff bf. The expected bytes are
  // C strings, so none may contain a zero byte.
  const Case cases[] = {{"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"aGVsbG8=", "hello"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& c : cases) {
    auto decoded = util::Base64Decode(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64, RefusesTextThatIsNotStandardPaddedBase64) {
  const char* cases[] = {
      "aGk",        // not whole quads
      "aGVsbG8",    // padding left out
      "aGVs bG8=",  // white space
      "aGVsbG8*",   // outside the alphabet
      "aGVsbG8_",   // URL-safe alphabet
      "a=GV",       // '=' inside
      "====",       // padding only
      "A===",       // too much padding
      "aGVsbG8=\n", // trailing line break
  };
  for (const char* text : cases) {
    auto decoded = util::Base64Decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_NE(decoded.error().message.find("illegal base64 data"), std::string::npos) << decoded.error().message;
  }
}

}  // namespace
