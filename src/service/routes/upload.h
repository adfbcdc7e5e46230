#pragma once
// The upload server's route, served by the service itself.

#include <memory>

#include "service/http/server.h"
#include "service/routes/call.h"

namespace localservice::routes {

inline constexpr const char* kUploadPath = "/api/file/upload";

// The largest body an upload may send: its token's declared size plus the
// form's own lines; 0 for an unknown token.
size_t UploadBodyLimit(Context& context, const http::Request& head);
// The stream an upload's body is written to disk through as it arrives.
std::unique_ptr<http::BodyStream> OpenUploadStream(Context& context, const http::Request& head);
// The answer to an upload whose body was not read (it was too large).
http::Response Upload(Context& context, const http::Request& request);

}  // namespace localservice::routes
