// The upload server's one route: POST /api/file/upload, multipart/form-data
// with the file in the field "file" and the upload token in the header
// "Token". It answers {status, message, url} as upload servers do. The file
// goes to disk as it arrives, checked for its size and kind on the way.

#include "service/routes/upload.h"

#include <filesystem>

#include "common/base/files.h"
#include "common/base/path.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"
#include "service/materials/materials.h"
#include "service/routes/multipart.h"

namespace localservice::routes {

namespace {

// The form's own lines around the file, at most.
constexpr uint64_t kFormOverhead = 64 * 1024;
// Enough of a file's start to tell its kind.
constexpr size_t kSniffBytes = 16;

http::Response UploadAnswer(const std::string& status, const std::string& message, const std::string& url = "") {
  return http::Response{200, "application/json; charset=utf-8",
                        nlohmann::json{{"status", status}, {"message", message}, {"url", url}}.dump(), true};
}

std::string BaseUrlOf(const http::Request& request) {
  std::string host = request.Header("host");
  return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

bool IsoMedia(std::string_view head) { return head.size() >= 8 && head.substr(4, 4) == "ftyp"; }
// An ISO media file whose brand says it holds sound only.
bool IsoAudio(std::string_view head) { return IsoMedia(head) && head.size() >= 12 && head.substr(8, 4) == "M4A "; }
bool Riff(std::string_view head, std::string_view kind) {
  return head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == kind;
}
// An MPEG audio frame header (MP3, or AAC in ADTS): eleven set sync bits.
bool MpegAudio(std::string_view head) {
  return head.size() >= 2 && static_cast<uint8_t>(head[0]) == 0xFF && (static_cast<uint8_t>(head[1]) & 0xE0) == 0xE0;
}

// Whether a file starting with `head` is of the kind its token was asked
// for: a picture piece is a video container, a sound file an audio one.
bool LooksLike(int64_t type, std::string_view head) {
  if (type == materials::kUploadPicture) {
    return IsoMedia(head) || head.starts_with("\x1A\x45\xDF\xA3") || Riff(head, "AVI ") || head.starts_with("FLV") ||
           (head.size() >= 1 && head[0] == 0x47);  // an MPEG transport stream's sync byte
  }
  return head.starts_with("ID3") || MpegAudio(head) || Riff(head, "WAVE") || head.starts_with("fLaC") ||
         head.starts_with("OggS") || IsoAudio(head);
}

class UploadStream : public http::BodyStream {
 public:
  UploadStream(materials::Materials& materials, base::Result<materials::UploadSlot> slot,
               base::Result<MultipartFile> form, std::string baseUrl)
      : materials_(materials), baseUrl_(std::move(baseUrl)) {
    if (!slot) {
      refused_ = slot.error();
    } else if (!form) {
      refused_ = form.error();
    } else {
      slot_ = std::move(*slot);
      form_.emplace(std::move(*form));
      partial_ = base::Utf8Text(base::Utf8Path(slot_.folder) / base::Utf8Path(slot_.storedName + ".part"));
    }
  }

  ~UploadStream() override { Discard(); }

  base::Status Take(std::string_view piece) override {
    if (refused_) return base::Fail(*refused_);
    received_ += piece.size();
    if (received_ > static_cast<uint64_t>(slot_.size) + kFormOverhead) return base::Fail("文件大小超过申请上传的大小");
    return form_->Feed(piece, [this](std::string_view bytes) { return Write(bytes); });
  }

  http::Response Finish(const base::Status& outcome) override {
    if (refused_) return Refuse(refused_->message);
    if (!outcome) return Refuse(outcome.error().message);
    if (!form_->Complete()) return Refuse("上传内容中没有文件");
    if (written_ == 0) return Refuse("文件为空");
    if (written_ < kSniffBytes && !LooksLike(slot_.type, head_)) return Refuse(KindText());
    if (file_.Close() != 0) return Refuse("保存上传文件失败");
    auto url = materials_.KeepUpload(slot_, partial_, baseUrl_);
    if (!url) return Refuse(url.error().message);
    partial_.clear();  // kept under its own name now
    return UploadAnswer("success", "", *url);
  }

 private:
  base::Status Write(std::string_view bytes) {
    if (written_ + bytes.size() > static_cast<uint64_t>(slot_.size)) return base::Fail("文件大小超过申请上传的大小");
    if (head_.size() < kSniffBytes) {
      head_.append(bytes.substr(0, kSniffBytes - head_.size()));
      if (head_.size() == kSniffBytes && !LooksLike(slot_.type, head_)) return base::Fail(base::Error(KindText()));
    }
    if (!file_.ok()) {
      file_.Reset(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | base::sys::kOpenFlags, 0600));
      if (!file_.ok()) return base::Fail("保存上传文件失败");
    }
    if (auto wrote = base::WriteAll(file_.get(), partial_, bytes); !wrote) return base::Fail("保存上传文件失败");
    written_ += bytes.size();
    return {};
  }

  std::string KindText() const {
    return slot_.type == materials::kUploadPicture ? "上传的文件不是视频文件" : "上传的文件不是音频文件";
  }

  http::Response Refuse(const std::string& message) {
    Discard();
    return UploadAnswer("fail", message);
  }

  void Discard() {
    file_.Close();
    if (partial_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(base::Utf8Path(partial_), ec);
    partial_.clear();
  }

  materials::Materials& materials_;
  std::string baseUrl_;
  std::optional<base::Error> refused_;
  materials::UploadSlot slot_;
  std::optional<MultipartFile> form_;
  std::string partial_;  // the file being written; empty once kept or removed
  base::UniqueFd file_;
  std::string head_;  // the file's first bytes
  uint64_t received_ = 0;
  uint64_t written_ = 0;
};

}  // namespace

size_t UploadBodyLimit(Context& context, const http::Request& head) {
  auto size = context.materials.UploadSize(head.Header("token"));
  return size ? static_cast<size_t>(*size) + kFormOverhead : 0;
}

std::unique_ptr<http::BodyStream> OpenUploadStream(Context& context, const http::Request& head) {
  return std::make_unique<UploadStream>(context.materials, context.materials.OpenUpload(head.Header("token")),
                                        MultipartFile::ForContentType(head.Header("content-type")), BaseUrlOf(head));
}

http::Response Upload(Context& context, const http::Request& request) {
  std::string token = request.Header("token");
  if (token.empty() || !context.materials.UploadSize(token)) return UploadAnswer("fail", "上传凭证无效或已过期");
  return UploadAnswer("fail", "文件大小超过申请上传的大小");
}

}  // namespace localservice::routes
