#pragma once
// The form field "file" of a multipart/form-data body, found while the body
// is fed piece by piece: its bytes are handed on as they arrive, and at most
// a delimiter's length (or one part's headers) is held back, so that a file
// of any size passes through a small, bounded buffer.

#include <functional>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace localservice::routes {

class MultipartFile {
 public:
  using Sink = std::function<base::Status(std::string_view bytes)>;

  // A reader for a body of this Content-Type; an error when it names no boundary.
  static base::Result<MultipartFile> ForContentType(const std::string& contentType);

  // Feeds the next piece of the body; the file's bytes go to `sink`.
  base::Status Feed(std::string_view piece, const Sink& sink);
  // True once the file's part has ended.
  bool Complete() const { return state_ == State::Done && sawFile_; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Content, Done };
  explicit MultipartFile(std::string boundary);

  base::Status Step(const Sink& sink, bool& progressed);
  base::Status Scan(const Sink& sink, bool& progressed);

  std::string delimiter_;  // CRLF "--" boundary
  std::string held_;       // bytes not yet known to be content or delimiter
  State state_ = State::Preamble;
  bool inFile_ = false;
  bool sawFile_ = false;
};

}  // namespace localservice::routes
