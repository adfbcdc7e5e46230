/*
 * Checks util::Decrypt against cipher text made by a separate program: plain text goes into a
 * file, the openssl command line encrypts it, and the Base64 output is handed to Decrypt. The
 * fixture holds the key and the encrypting helper, and the tests compare either the recovered text
 * or the exact error message. openssl must be on the search path, and since the helper writes
 * plain.bin by a relative name, the tests rely on the working folder being writable.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "common/util/base64.h"
#include "common/util/crypto.h"
#include "common/util/md5.h"

namespace {

std::string Hex(std::string_view bytes) {
  std::string hex;
  // With a signed char, byte 0x80 would print as ffffff80 and be cut to "ff" by the three-byte
  // buffer.
  for (unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

class DecryptTest : public testsupport::TempDirTest {
 protected:
  // The service's key: the MD5 hex of the sign-in token, taken as 32 ASCII bytes.
  const std::string key = util::MD5("a-sign-in-token");

  // Encrypts with the openssl command line the way the service does:
  // AES-256-CBC, the key's first 16 bytes as IV, PKCS#7 padding unless
  // `pad` is false (then plain must be whole blocks), Base64 on one line.
  std::string OpenSslEncrypt(const std::string& plain, bool pad = true) {
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // openssl opens the file.
    std::ofstream("plain.bin", std::ios::binary) << plain;
    // Hex turns the 32 key bytes into the 64 digits of a 256-bit key, and the 16 IV bytes into 32
    // digits.
    std::string command = "openssl enc -aes-256-cbc -K " + Hex(key) + " -iv " + Hex(key.substr(0, 16)) +
                          " -base64 -A -in plain.bin" + (pad ? "" : " -nopad");
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot run openssl";
      return "";
    }
    std::string out;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code. EXPECT is used because ASSERT cannot appear
    // in a function that returns a value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return out;
  }
};

TEST_F(DecryptTest, RoundTripsTextsEncryptedByOpenSsl) {
  // The lengths sit around the 16-byte block: empty text still encrypts to one block of padding,
  // 16 bytes need a second block, and 33 bytes need three.
  const std::string texts[] = {
      "",
      "a",
      "https://cdn.example.com/fonts?token=abc",
      "exactly16bytes!!",
      std::string(33, 'x'),
      R"({"url":"https://例子.com/下载","token":"t"})",
  };
  for (const std::string& text : texts) {
    auto plain = util::Decrypt(OpenSslEncrypt(text), key);
    ASSERT_TRUE(plain) << text << ": " << plain.error().message;
    EXPECT_EQ(*plain, text);
  }
}

TEST_F(DecryptTest, PaddingCountEqualToTheLengthLeavesNothing) {
  // The block decrypts to sixteen bytes of value 16, so the padding count covers the whole text.
  auto plain = util::Decrypt(OpenSslEncrypt(std::string(16, '\x10'), false), key);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain, "");
}

TEST_F(DecryptTest, RefusesMalformedInputWithAClearError) {
  struct Case {
    const char* what;
    std::string text;
    std::string key;
    std::string error;
  };
  const std::string valid = OpenSslEncrypt("some secret");
  // "QUJD" decodes to the three bytes ABC. The padding cases encrypt exactly 16 bytes without
  // padding, so their last byte is read as the count: NUL gives 0, and a space gives 32, more than
  // the text holds.
  const Case cases[] = {
      {"empty text", "", key, "decrypt: the cipher text is empty"},
      {"not Base64", "@@@@", key, "illegal base64 data at input byte 0"},
      {"not whole blocks", "QUJD", key, "decrypt: the cipher text length 3 is not a multiple of the block size"},
      {"a block and a byte", util::Base64Encode(std::string(17, 'z')), key,
       "decrypt: the cipher text length 17 is not a multiple of the block size"},
      {"padding count 0", OpenSslEncrypt(std::string(15, 'p') + '\0', false), key, "decrypt: invalid padding count 0"},
      {"padding count past the start", OpenSslEncrypt(std::string(15, 'p') + ' ', false), key,
       "decrypt: invalid padding count 32"},
      {"empty key", valid, "", "crypto/aes: invalid key size 0"},
      {"16-byte key", valid, key.substr(0, 16), "crypto/aes: invalid key size 16"},
      {"33-byte key", valid, key + "x", "crypto/aes: invalid key size 33"},
  };
  for (const auto& c : cases) {
    auto plain = util::Decrypt(c.text, c.key);
    ASSERT_FALSE(plain) << c.what;
    EXPECT_EQ(plain.error().message, c.error) << c.what;
  }
}

}  // namespace
