// Local service analysis benchmark, run on demand (not in CI). In one run:
//   - analysing a generated 3-minute 720p source with sound (shots,
//     loudness, dialogue lines) against one plain decode of the same file
//     by FFmpeg, the least any analysis of every frame can cost;
//   - writing a 60 s script from that analysis by rules;
//   - speaking 60 s worth of narration with espeak-ng against its length.
//
// usage: build/bench/localservice/analysis_bench [WORK_FOLDER]
//        (default: a folder under /tmp; its source is kept for the next run)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "service/analysis/analysis.h"
#include "service/speech/speech.h"
#include "service/writers/writers.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<bool()>& work) {
  auto start = Clock::now();
  if (!work()) {
    std::fprintf(stderr, "benchmark step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
  std::string output;
  base::Status status =
      ffmpeg::RunProcess(ffmpeg::ToolPath("ffmpeg"), args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (!status) std::fprintf(stderr, "%s: %s\n", status.error().message.c_str(), output.c_str());
  return static_cast<bool>(status);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zentacut-analysis-bench";
  fs::create_directories(work);
  std::string source = (work / "source.mp4").string();

  // Shots change every few seconds: the moving pattern, cut by colour flashes.
  // A source left by an earlier run in the same folder is used again.
  if (!fs::exists(source)) std::printf("making a 180 s 1280x720 source...\n");
  if (!fs::exists(source)) SecondsOf([&] {
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=180", "-f", "lavfi", "-i",
                   "sine=frequency=330:duration=180", "-vf",
                   "hue=h=t*40:enable='lt(mod(t\\,7)\\,3)',negate=enable='gte(mod(t\\,11)\\,6)'", "-c:v", "libx264",
                   "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", source});
  });

  double decode = SecondsOf([&] { return Ffmpeg({"-i", source, "-f", "null", "-"}); });
  localservice::analysis::Analysis analysis;
  double analyse = SecondsOf([&] {
    auto result = localservice::analysis::Analyse(source, std::stop_token());
    if (!result) std::fprintf(stderr, "%s\n", result.error().message.c_str());
    if (result) analysis = *result;
    return static_cast<bool>(result);
  });
  std::printf("analysis: %.2f s, plain decode: %.2f s, ratio %.2f (%zu shot boundaries, %zu seconds of loudness)\n",
              analyse, decode, analyse / decode, analysis.cuts.size(), analysis.loudness.size());

  std::vector<localservice::writers::ScriptShot> shots;
  double write = SecondsOf([&] {
    localservice::writers::ScriptRequest request;
    request.plan = 2;
    request.duration = 60;
    request.analysis = analysis;
    auto result = localservice::writers::WriteByRules(request);
    if (result) shots = *result;
    return static_cast<bool>(result);
  });
  std::printf("rules script: %zu shots in %.4f s\n", shots.size(), write);

  std::string narration;
  for (const auto& shot : shots) narration += shot.narration;
  std::string wav = (work / "narration.wav").string();
  double speak = SecondsOf([&] {
    return static_cast<bool>(localservice::speech::Speak(narration, {}, wav, std::stop_token()));
  });
  std::printf("speech of the whole script: %.2f s to speak %zu bytes of text\n", speak, narration.size());
  return 0;
}
