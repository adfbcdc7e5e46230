#include "service/routes/multipart.h"

namespace localservice::routes {

namespace {

// A part's headers larger than this are not a form a client sends.
constexpr size_t kHeadersLimit = 16 * 1024;

std::string BoundaryOf(const std::string& contentType) {
  size_t at = contentType.find("boundary=");
  if (at == std::string::npos) return {};
  std::string boundary = contentType.substr(at + 9);
  if (size_t end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  return boundary;
}

}  // namespace

base::Result<MultipartFile> MultipartFile::ForContentType(const std::string& contentType) {
  std::string boundary = BoundaryOf(contentType);
  if (boundary.empty() || boundary.size() > 200) return base::Fail("上传内容格式不正确");
  return MultipartFile(boundary);
}

// The body's first delimiter has no line break before it; one is assumed, so
// that every delimiter reads the same.
MultipartFile::MultipartFile(std::string boundary) : delimiter_("\r\n--" + boundary), held_("\r\n") {}

base::Status MultipartFile::Feed(std::string_view piece, const Sink& sink) {
  held_.append(piece);
  bool progressed = true;
  while (progressed && state_ != State::Done) {
    progressed = false;
    if (auto stepped = Step(sink, progressed); !stepped) return stepped;
  }
  if (state_ == State::Done) held_.clear();  // the epilogue means nothing
  return {};
}

base::Status MultipartFile::Step(const Sink& sink, bool& progressed) {
  switch (state_) {
    case State::Preamble:
    case State::Content:
      return Scan(sink, progressed);
    case State::AfterDelimiter:
      if (held_.size() < 2) return {};
      // "--" closes the body; a line break opens the next part's headers.
      state_ = held_.starts_with("--") ? State::Done : State::Headers;
      if (state_ == State::Headers && !held_.starts_with("\r\n")) return base::Fail("上传内容格式不正确");
      held_.erase(0, 2);
      progressed = true;
      return {};
    case State::Headers: {
      size_t end = held_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (held_.size() > kHeadersLimit) return base::Fail("上传内容格式不正确");
        return {};
      }
      inFile_ = held_.substr(0, end).find("name=\"file\"") != std::string::npos;
      held_.erase(0, end + 4);
      state_ = State::Content;
      progressed = true;
      return {};
    }
    case State::Done:
      return {};
  }
  return {};
}

// Looks for the next delimiter: what lies before it is the part's content,
// handed on when the part is the file; without one, all but a delimiter's
// length is content for sure.
base::Status MultipartFile::Scan(const Sink& sink, bool& progressed) {
  bool file = state_ == State::Content && inFile_;
  size_t at = held_.find(delimiter_);
  size_t sure = at != std::string::npos ? at
                : held_.size() >= delimiter_.size() ? held_.size() - delimiter_.size() + 1
                                                     : 0;
  if (file && sure > 0) {
    if (auto taken = sink(std::string_view(held_).substr(0, sure)); !taken) return taken;
  }
  held_.erase(0, sure);
  if (at == std::string::npos) return {};
  held_.erase(0, delimiter_.size());
  if (file) {
    sawFile_ = true;
    state_ = State::Done;  // the rest of the form is not read
  } else {
    state_ = State::AfterDelimiter;
  }
  progressed = true;
  return {};
}

}  // namespace localservice::routes
