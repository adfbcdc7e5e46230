// A path written into a filter graph reaches the filter whole, whatever it
// holds. Linux only: the name has characters Windows keeps out of names.

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>

#include "common/ffmpeg/filter_value.h"
#include "common/ffmpeg/runner.h"
#include "support/temp_dir.h"

namespace {

class FilterGraphValueTest : public testsupport::TempDirTest {};

// FFmpeg itself writes to a file whose name holds every character that
// means something to a filter graph or a filter's options.
TEST_F(FilterGraphValueTest, FFmpegWritesToTheNamedFile) {
  const std::string name = "it's a:b,c[1];d\\\\e.txt";
  std::string output;
  base::Status ran = ffmpeg::RunProcess(
      "ffmpeg",
      {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
       "color=s=16x16:d=0.2,metadata=print:file=" + ffmpeg::FilterGraphValue(name), "-f", "null", "-"},
      ffmpeg::Capture::kCombined, std::stop_token(), output);
  ASSERT_TRUE(ran) << ran.error().message << ": " << output;
  EXPECT_TRUE(std::filesystem::is_regular_file(name));
}

}  // namespace
