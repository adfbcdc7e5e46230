/*
 * Checks MD5 against known digests, and that GetFileName is the digest of its text followed by the
 * extension exactly as given.
 */
#include <gtest/gtest.h>

#include "common/util/md5.h"
#include "common/util/paths.h"

namespace {

TEST(MD5, MatchesKnownDigests) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", ""},  // the empty text has no digest
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::MD5(c.text), c.digest) << c.text;
}

TEST(MD5, HashesEmbeddedNulBytes) {
  // The explicit length keeps the bytes after the NUL, where a plain C string would end at "a" and
  // give the same digest.
  EXPECT_NE(util::MD5(std::string("a\0b", 3)), util::MD5("a"));
  EXPECT_EQ(util::MD5(std::string("a\0b", 3)).size(), 32u);
}

TEST(GetFileName, IsTheDigestFollowedByTheExtension) {
  EXPECT_EQ(util::GetFileName("x", ".wav"), "9dd4e461268c8034f5c8564e155c67a6.wav");
  // Empty text has an empty digest, so only the extension is left.
  EXPECT_EQ(util::GetFileName("", ".wav"), ".wav");
  EXPECT_EQ(util::GetFileName("abc", ""), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
