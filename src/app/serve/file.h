#pragma once
// GET /file?file=PATH: a local file for the page's players and images.

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace serve {


// The content type of a file the page plays or shows (video, audio, raster
// image, subtitle), by its extension; empty for anything else.
std::string ContentTypeByExtension(const std::string& path);

// Serves the regular file named by the `file` parameter, with
// Last-Modified, If-Modified-Since and byte ranges; errors are JSON bodies
// with `error`. The `key` parameter must equal this run's key, or the answer
// is 403 and nothing is read. Files of other types than ContentTypeByExtension
// knows go out as attachments; every answer forbids sniffing and scripts.
void GetFile(const httplib::Request& request, httplib::Response& response, const std::string& key);

}  // namespace serve
