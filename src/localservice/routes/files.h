#pragma once
// Files the service hands out over GET: voice demos and subtitle fonts.

#include <string>

#include "localservice/http/server.h"
#include "localservice/routes/call.h"

namespace localservice::routes {

http::Response NotFound();
// The whole file, or 404 when it cannot be read.
http::Response FileResponse(const std::string& path, const std::string& contentType);

// GET /voices/demo/ID.wav
http::Response VoiceDemo(Context& context, const std::string& id);
// GET /fonts/FILENAME
http::Response FontFile(const std::string& fileName);

}  // namespace localservice::routes
