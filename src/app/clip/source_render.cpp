#include "app/clip/source_render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "common/ffmpeg/concat.h"
#include "common/ffmpeg/numbers.h"
#include "common/ffmpeg/tools.h"
#include "common/util/format.h"
#include "common/util/md5.h"
#include "common/util/paths.h"
#include "common/util/removed_on_exit.h"

namespace clip {

namespace {

// One decoding thread per source input: only one of a run's inputs decodes
// at a time, and every further thread holds pictures of its own.
constexpr const char* kDecoderThreads = "1";

constexpr const char* kSoundFormat = "aformat=sample_fmts=s16:sample_rates=22050:channel_layouts=mono";

bool HasBand(const ClipRequest& range) { return range.Blur == 1 && range.BlurTop != 0 && range.BlurHeight != 0; }

// The range's length, cut to whole milliseconds as a segment cut is.
double RangeSeconds(const ClipRequest& range) {
  auto milliseconds = [](double seconds) { return static_cast<int64_t>(std::trunc(seconds * 1000)); };
  return static_cast<double>(milliseconds(range.End) - milliseconds(range.Start)) / 1000;
}

// The band blurred as BandBlurChains does, but with the picture cut into
// the rows above the band, the band and the rows below, stacked again:
// cropping 4:2:0 pictures starts and ends at even rows, as the overlay puts
// the band, so the pictures are the same, without the overlay's conversion
// of every picture to one with an alpha plane and back. Nothing when the
// band is not known to lie inside the picture with rows above and below it.
std::vector<std::string> StackedBandChains(const std::string& input, size_t k, const SourceSegment& segment) {
  const int64_t top = segment.range.BlurTop / 2 * 2;
  const int64_t height = segment.range.BlurHeight / 2 * 2;
  const int64_t below = top + height;
  if (top <= 0 || height <= 0 || below >= segment.knownHeight) return {};
  return {fmt::format("{}split=3[above{}][band{}][below{}]", input, k, k, k),
          fmt::format("[above{}]crop=iw:{}:0:0[top{}]", k, top, k),
          fmt::format("[band{}]crop=iw:{}:0:{},{}[blurred{}]", k, height, top,
                      ffmpeg::BandBoxBlur(segment.range.BlurHeight), k),
          fmt::format("[below{}]crop=iw:ih-{}:0:{}[bottom{}]", k, below, below, k),
          fmt::format("[top{}][blurred{}][bottom{}]vstack=inputs=3", k, k, k)};
}

// The picture of segment `k` from input `input`: band blurred, at the
// finished frame rate, cut to exactly its frames; when the range runs out
// first, its last picture is held.
void AddPicture(ffmpeg::Ffmpeg& command, const SourceSegment& segment, size_t k, int input) {
  const std::string tail = fmt::format("fps={},tpad=stop_mode=clone:stop=-1,trim=end_frame={},setpts=PTS-STARTPTS[v{}]",
                                       kFrameRate, segment.frames, k);

  std::string source = fmt::format("[{}:v]", input);
  if (!HasBand(segment.range)) {
    command.AddFilter(source + tail);
    return;
  }
  std::vector<std::string> chains = StackedBandChains(source, k, segment);
  if (chains.empty()) {
    chains = BandBlurChains(source, std::to_string(k), segment.range.BlurTop, segment.range.BlurHeight);
  }
  chains.back() += "," + tail;
  for (const std::string& chain : chains) command.AddFilter(chain);
}

// The sound of segment `k`, padded or cut to exactly its frames; "[a<k>]".
void AddSound(ffmpeg::Ffmpeg& command, const SourceSegment& segment, size_t k, int sourceInput) {
  std::string source;
  switch (segment.sound) {
    case SegmentSound::kSource:
      source = fmt::format("[{}:a]", sourceInput);
      break;
    case SegmentSound::kFile:
      command.AddInput(segment.soundFile);
      source = fmt::format("[{}:a]", command.Inputs.size() - 1);
      break;
    case SegmentSound::kSilence:
      source = fmt::format("anullsrc=channel_layout=mono:sample_rate={},", kSampleRate);
      break;
  }
  const int64_t samples = segment.frames * kSampleRate / kFrameRate;
  command.AddFilter(fmt::format("{}{},apad=whole_len={},atrim=end_sample={},asetpts=PTS-STARTPTS[a{}]", source,
                                kSoundFormat, samples, samples, k));
}

}  // namespace

ffmpeg::Ffmpeg SegmentSoundCommand(const std::string& speech, const std::string& output, int64_t volume,
                                   double seconds) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddInput(speech).AddT(seconds).AddCA("alac").AddAr(kSampleRate).AddAc(1);
  if (volume != 100) command.AddFilterA(fmt::format("volume={}/100", volume));
  command.AddMap("0:a").AddOutput(output);
  return command;
}

base::Status CutSegmentSound(std::stop_token stop, const std::string& speech, const std::string& output,
                             int64_t volume, double seconds) {
  ffmpeg::Ffmpeg command = SegmentSoundCommand(speech, output, volume, seconds);
  base::Status run = command.RunWithContext(stop);
  if (!run) spdlog::error("{}", fmt::join(command.Getcommand(), " "));
  return run;
}

ffmpeg::Ffmpeg RenderPartCommand(const std::vector<SourceSegment>& segments, int64_t offsetFrames,
                                 const std::string& script, const CutEncoding& encoding, const std::string& output) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  std::string joined;
  for (size_t k = 0; k < segments.size(); ++k) {
    const SourceSegment& segment = segments[k];
    const int input = static_cast<int>(command.Inputs.size());
    command.AddInput(segment.range.Source,
                     {"-threads", kDecoderThreads, "-ss", ffmpeg::ShortestDecimal(segment.range.Start), "-t",
                      util::FormatFixed(RangeSeconds(segment.range), 3)});
    AddPicture(command, segment, k, input);
    AddSound(command, segment, k, input);
    joined += fmt::format("[v{}][a{}]", k, k);
  }
  command.AddFilter(fmt::format("{}concat=n={}:v=1:a=1[vc][ac]", joined, segments.size()));
  std::string video = "[vc]";
  if (!script.empty()) {
    // The script's times count from the start of the finished video.
    command.AddFilter(fmt::format("[vc]setpts=PTS+{}/({}*TB),{},setpts=PTS-STARTPTS[vs]", offsetFrames, kFrameRate,
                                  SubtitleFilter(script, FontsFolder())));
    video = "[vs]";
  }
  command.AddCV(encoding.encoder).AddPreset(encoding.preset).AddCrf(encoding.crf).AddR(kFrameRate);
  command.AddCA("pcm_s16le").AddMap(video).AddMap("[ac]").AddOutput(output);
  return command;
}

ffmpeg::Ffmpeg JoinPartsCommand(const std::string& listFile, const std::string& output,
                                const std::optional<std::string>& music, int64_t volume) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddConcatFile(listFile).AddAvoidNegative("make_zero");
  std::string audio = "0:a";
  if (music && !music->empty()) {
    command.AddInput(*music);
    for (const std::string& chain : MusicChains(1, volume)) command.AddFilter(chain);
    audio = "[aout]";
  }
  command.AddCV("copy").AddCA("aac").AddAr(kSampleRate).AddAc(1);
  command.AddMap("0:v").AddMap(audio).AddOutput(output);
  return command;
}

base::Status RenderFromSource(std::stop_token stop, const std::vector<SourceSegment>& segments,
                              const std::string& output, const std::optional<std::string>& music, int64_t volume,
                              const std::string& script, const CutEncoding& encoding) {
  if (segments.empty()) return base::Fail("没有视频文件");
  const std::string name = util::MD5(output);
  auto listFile = util::GetOutputDir(util::kTempDir, "video", name + ".txt");
  if (!listFile) return base::Fail("创建临时文件失败: {}", listFile.error().message);
  util::RemovedOnExit cleanUp;
  cleanUp.Add(*listFile);

  const std::filesystem::path folder = base::Utf8Path(*listFile).parent_path();
  std::vector<std::string> parts;
  int64_t offsetFrames = 0;
  for (size_t first = 0; first < segments.size(); first += kSegmentsPerRun) {
    const auto end = segments.begin() + static_cast<std::ptrdiff_t>(std::min(first + kSegmentsPerRun, segments.size()));
    std::vector<SourceSegment> run(segments.begin() + static_cast<std::ptrdiff_t>(first), end);
    std::string part = (folder / fmt::format("{}_{}.mov", name, parts.size())).string();
    cleanUp.Add(part);
    ffmpeg::Ffmpeg command = RenderPartCommand(run, offsetFrames, script, encoding, part);
    if (auto rendered = command.RunWithContext(stop); !rendered) {
      spdlog::error("{}", fmt::join(command.Getcommand(), " "));
      return base::Fail("视频处理失败: {}", rendered.error().message);
    }
    parts.push_back(part);
    for (const SourceSegment& segment : run) offsetFrames += segment.frames;
  }

  if (auto written = ffmpeg::WriteConcatList(*listFile, parts); !written) {
    return base::Fail("写入列表文件失败：{}", written.error().message);
  }
  if (auto joined = JoinPartsCommand(*listFile, output, music, volume).RunWithContext(stop); !joined) {
    return base::Fail("视频处理失败: {}", joined.error().message);
  }
  return {};
}

}  // namespace clip
