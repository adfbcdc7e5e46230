// The upload form's file found in a body fed piece by piece: whatever the
// pieces' sizes, the file's bytes come out exactly, delimiters split across
// pieces are still found, and lookalikes inside the file are kept.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/routes/multipart.h"

namespace {

using localservice::routes::MultipartFile;

struct Outcome {
  bool complete = false;
  std::string file;
  std::string error;
};

Outcome Read(const std::string& contentType, const std::string& body, size_t pieceSize) {
  Outcome outcome;
  auto form = MultipartFile::ForContentType(contentType);
  if (!form) return {false, "", form.error().message};
  for (size_t at = 0; at < body.size(); at += pieceSize) {
    auto fed = form->Feed(body.substr(at, pieceSize), [&](std::string_view bytes) -> base::Status {
      outcome.file.append(bytes);
      return {};
    });
    if (!fed) {
      outcome.error = fed.error().message;
      return outcome;
    }
  }
  outcome.complete = form->Complete();
  return outcome;
}

std::string Part(const std::string& name, const std::string& content) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"a.mp4\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

TEST(MultipartFile, TheFileComesOutWhateverThePieces) {
  // Beginnings of the delimiter, which a conforming client never sends whole.
  const std::string tricky = "line\r\n--XyQ\r\n--Xy\r\n\r\n" + std::string(300, '\0') + "end\r\n-";
  struct Case {
    const char* what;
    std::string body;
    std::string file;
  };
  const Case cases[] = {
      {"the file alone", Part("file", "hello") + "--XyZ--\r\n", "hello"},
      {"after another field", Part("remarks", "text --XyZ") + Part("file", tricky) + "--XyZ--\r\n", tricky},
      {"an empty file", Part("file", "") + "--XyZ--\r\n", ""},
      {"with a preamble", "ignored\r\n" + Part("file", "abc") + "--XyZ--", "abc"},
  };
  for (const auto& c : cases) {
    for (size_t pieceSize : {size_t(1), size_t(2), size_t(5), size_t(13), size_t(64), c.body.size()}) {
      auto outcome = Read("multipart/form-data; boundary=XyZ", c.body, pieceSize);
      EXPECT_TRUE(outcome.complete) << c.what << " in pieces of " << pieceSize;
      EXPECT_EQ(outcome.file, c.file) << c.what << " in pieces of " << pieceSize;
      EXPECT_EQ(outcome.error, "") << c.what;
    }
  }
}

TEST(MultipartFile, BadFormsAreRefusedOrLeftIncomplete) {
  EXPECT_EQ(Read("multipart/form-data", "x", 1).error, "上传内容格式不正确");
  EXPECT_EQ(Read("multipart/form-data; boundary=\"XyZ\"", Part("file", "q") + "--XyZ--", 4).file, "q");
  // No file field, or a body cut off inside the file: never complete.
  EXPECT_FALSE(Read("multipart/form-data; boundary=XyZ", Part("other", "q") + "--XyZ--", 3).complete);
  auto cut = Read("multipart/form-data; boundary=XyZ", Part("file", "partial").substr(0, 90), 7);
  EXPECT_FALSE(cut.complete);
  // Headers that never end are not held without bound.
  auto endless = Read("multipart/form-data; boundary=XyZ", "--XyZ\r\n" + std::string(40000, 'h'), 1000);
  EXPECT_EQ(endless.error, "上传内容格式不正确");
}

}  // namespace
