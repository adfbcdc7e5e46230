#pragma once
// What the service hands out over GET: voice demos, subtitle fonts and its
// own web pages.

#include <string>

#include "service/http/server.h"
#include "service/routes/call.h"

namespace localservice::routes {

http::Response NotFound();
// The whole file, or 404 when it cannot be read.
http::Response FileResponse(const std::string& path, const std::string& contentType);

// GET /voices/demo/ID.wav
http::Response VoiceDemo(Context& context, const std::string& id);
// GET /fonts/FILENAME
http::Response FontFile(const std::string& fileName);

// GET / and /showcase.
http::Response HomePage();
http::Response ShowcasePage();
// GET /support-qr.png: a QR code of the home page's address; `baseUrl` is
// the address the browser used.
http::Response SupportQr(const std::string& baseUrl);

}  // namespace localservice::routes
