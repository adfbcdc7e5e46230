// The upload server's one route: POST /api/file/upload, multipart/form-data
// with the file in the field "file" and the upload token in the header
// "Token". It answers {status, message, url} as upload servers do.

#include "localservice/routes/upload.h"

#include "localservice/materials/materials.h"

namespace localservice::routes {

namespace {

// Failures go out with HTTP 200 too, so a client has to read status to tell them from success; url
// stays empty unless the file was stored.
http::Response UploadAnswer(const std::string& status, const std::string& message, const std::string& url = "") {
  return http::Response{200, "application/json; charset=utf-8",
                        nlohmann::json{{"status", status}, {"message", message}, {"url", url}}.dump(), true};
}

// Takes what follows "boundary=" up to the next semicolon and drops a pair of quotes:
// multipart/form-data; boundary="abc"; x=1 gives abc. An empty result means there is no boundary,
// which FilePart reports as a malformed form.
std::string Boundary(const std::string& contentType) {
  size_t at = contentType.find("boundary=");
  if (at == std::string::npos) return {};
  std::string boundary = contentType.substr(at + 9);
  if (size_t end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
  // A lone quote is both first and last character, so the size test keeps it from counting as a
  // pair.
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  return boundary;
}

}  // namespace

// Steps from delimiter to delimiter and returns a copy of the first matching part. A missing blank
// line or missing next delimiter ends the search as if there were no file, so a cut-off body is
// not stored.
base::Result<std::string> FilePart(const std::string& contentType, const std::string& body) {
  std::string boundary = Boundary(contentType);
  if (boundary.empty()) return base::Fail("上传内容格式不正确");
  std::string delimiter = "--" + boundary;
  size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    size_t headersStart = at + delimiter.size();
    if (body.compare(headersStart, 2, "--") == 0) break;  // the closing delimiter
    headersStart += 2;                                     // CRLF after the delimiter
    size_t headersEnd = body.find("\r\n\r\n", headersStart);
    if (headersEnd == std::string::npos) break;
    size_t contentStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so the content ends in front of
    // it and the file gains no extra bytes.
    size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) break;
    std::string headers = body.substr(headersStart, headersEnd - headersStart);
    if (headers.find("name=\"file\"") != std::string::npos) return body.substr(contentStart, next - contentStart);
    // Steps over the CRLF so that at points to the dashes again, as after the first find.
    at = next + 2;
  }
  return base::Fail("上传内容中没有文件");
}

// Needs only the request's head. A declared size of 1,000,000 bytes allows a body of 1,065,536.
size_t UploadBodyLimit(Context& context, const http::Request& head) {
  auto size = context.materials.UploadSize(head.Header("token"));
  // The form's own lines come on top of the file.
  return size ? static_cast<size_t>(*size) + 64 * 1024 : 0;
}

http::Response Upload(Context& context, const http::Request& request) {
  std::string token = request.Header("token");
  // The token is tested before the size because an unknown token has a limit of 0; the other order
  // could blame the size for a bad token.
  if (token.empty() || !context.materials.UploadSize(token)) return UploadAnswer("fail", "上传凭证无效或已过期");
  if (request.bodyTooLarge) return UploadAnswer("fail", "文件大小超过申请上传的大小");
  auto content = FilePart(request.Header("content-type"), request.body);
  if (!content) return UploadAnswer("fail", content.error().message);
  std::string host = request.Header("host");
  auto url = context.materials.StoreUpload(token, *content, "http://" + (host.empty() ? "127.0.0.1" : host));
  if (!url) return UploadAnswer("fail", url.error().message);
  return UploadAnswer("success", "", *url);
}

}  // namespace localservice::routes
