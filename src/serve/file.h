#pragma once
// GET /file?file=PATH: a local file for the page's players and images.

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace serve {

// Decodes a URL query component: "+" is a space, "%" and two hex digits are
// that byte; a "%" without two hex digits is an error (none).
std::optional<std::string> QueryUnescape(const std::string& text);

// The content type of a file name by its extension; empty when unknown.
std::string ContentTypeByExtension(const std::string& path);

// Serves the file named by the `file` parameter, with Last-Modified,
// If-Modified-Since and byte ranges; errors are JSON bodies with `error`.
void GetFile(const httplib::Request& request, httplib::Response& response);

}  // namespace serve
