#pragma once
// The upload server's route, served by the service itself.

#include "localservice/http/server.h"
#include "localservice/routes/call.h"

namespace localservice::routes {

inline constexpr const char* kUploadPath = "/api/file/upload";

// The largest body an upload may send: its token's declared size plus the
// form's own lines; 0 for an unknown token.
size_t UploadBodyLimit(Context& context, const http::Request& head);
http::Response Upload(Context& context, const http::Request& request);
// The content of the form field "file" of a multipart body.
base::Result<std::string> FilePart(const std::string& contentType, const std::string& body);

}  // namespace localservice::routes
