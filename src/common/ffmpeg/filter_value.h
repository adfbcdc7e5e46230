#pragma once
// A text, such as a path, as an option value written unquoted inside a
// filter graph.

#include <string>

namespace ffmpeg {

// Escaped once for the filter's option parser ("\", "'" and ":") and once
// more for the graph parser ("\", "'", "[", "]", "," and ";").
std::string FilterGraphValue(const std::string& text);

}  // namespace ffmpeg
