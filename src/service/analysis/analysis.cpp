/*
 * Runs ffprobe and FFmpeg on a media file and gathers what they print into one Analysis, which can
 * be written to JSON and read back. Analyse probes the streams first, then looks for text
 * subtitles, because their absence decides whether the decode for shot changes also delivers
 * pictures for reading burned-in text; loudness comes last. A file that cannot be probed or
 * searched for shots ends the analysis, while trouble with subtitles or sound becomes a warning.
 * Cancellation is handed up unchanged from each tool run, so callers can tell it from a real
 * failure.
 */
#include "service/analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base/path.h"
#include "common/ffmpeg/filter_value.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "common/util/files.h"
#include "service/analysis/burned.h"
#include "service/analysis/ocr.h"

namespace localservice::analysis {

namespace {

using Json = nlohmann::json;

constexpr double kSilence = -90;  // dBFS given to a second without any sound

// What ffprobe tells about the file's streams.
struct Streams {
  double duration = 0;
  int64_t width = 0;
  int64_t height = 0;
  // Stays false for a file whose only picture is attached cover art.
  bool hasVideo = false;
  bool hasAudio = false;
  std::optional<int> textSubtitle;  // position among the subtitle streams
  bool chineseSubtitle = false;     // that stream is in Chinese
  // Set by a subtitle stream whose codec is not in Probe's text list; it only decides whether
  // ReadEmbedded gives a warning.
  bool pictureSubtitle = false;
};

// FFmpeg reads any path as a plain file this way, even one that starts with
// "-" or names a protocol.
std::string Input(const std::string& path) {
  // RunTool finds the input among the arguments by this "file:" prefix, and ToolReason strips the
  // same text from the tool's message, so the three must agree.
  return "file:" + base::Utf8Text(std::filesystem::absolute(base::Utf8Path(path)));
}

// The tool's closing complaint: its last line, without the "[demuxer @ 0x…]"
// tag and the "file:/path: " in front.
std::string ToolReason(const std::string& output, const std::string& input) {
  // "[mov @ 0x1] moov atom not found" becomes "moov atom not found". Blank lines are passed over,
  // so output with nothing else in it gives an empty reason.
  std::istringstream lines(output);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  if (last.starts_with("[")) {
    size_t close = last.find("] ");
    if (close != std::string::npos) last = last.substr(close + 2);
  }
  if (!input.empty() && last.starts_with(input + ": ")) last = last.substr(input.size() + 2);
  while (!last.empty() && (last.back() == '\r' || last.back() == ' ')) last.pop_back();
  return last;
}

// Gives the tool's captured output, or an error worded by the tool itself. A cancellation keeps
// its own error, which callers test with IsCanceled before they add their own wording.
base::Result<std::string> RunTool(const std::string& tool, std::vector<std::string> args, ffmpeg::Capture capture,
                                  std::stop_token stop) {
  std::string output;
  base::Status status = ffmpeg::RunProcess(ffmpeg::ToolPath(tool), args, capture, stop, output);
  if (!status) {
    if (base::IsCanceled(status.error())) return std::unexpected(status.error());
    auto input = std::find_if(args.begin(), args.end(), [](const std::string& arg) { return arg.starts_with("file:"); });
    std::string reason = ToolReason(output, input == args.end() ? std::string() : *input);
    // A tool that printed nothing leaves only the runner's message. The reason is passed as an
    // argument, not as the format, so braces in a file name do no harm.
    return base::Fail("{}", reason.empty() ? status.error().message : reason);
  }
  return output;
}

// Compares the whole tag exactly, so "zh-CN" or "CHI" does not count as Chinese.
bool IsChinese(const std::string& language) {
  return language == "chi" || language == "zho" || language == "zh" || language == "chs" || language == "cht";
}

// Reads the container's length and picks the streams the later steps use: the first real video
// stream for the picture size, and one text subtitle stream by its position.
base::Result<Streams> Probe(const std::string& path, std::stop_token stop) {
  base::Result<std::string> answer = RunTool(
      "ffprobe",
      {"-v", "error", "-show_entries",
       "format=duration:stream=codec_type,codec_name,width,height:stream_disposition=attached_pic:stream_tags=language",
       "-of", "json", Input(path)},
      ffmpeg::Capture::kStdoutOnly, stop);
  if (!answer) {
    if (base::IsCanceled(answer.error())) return std::unexpected(answer.error());
    // The answer is read from standard output alone, so that a warning can
    // never spoil the JSON; the tool's reason is asked for again here.
    base::Result<std::string> reason =
        RunTool("ffprobe", {"-v", "error", Input(path)}, ffmpeg::Capture::kCombined, stop);
    // When the second run finds nothing to complain about, the first run's message is the one
    // reported.
    return base::Fail("无法读取素材文件: {}", reason ? answer.error().message : reason.error().message);
  }
  // Parsing without exceptions turns broken JSON into a discarded value, which the object check
  // below then refuses.
  Json json = Json::parse(*answer, nullptr, false);
  if (!json.is_object()) return base::Fail("无法读取素材文件: {}", *answer);
  Streams streams;
  if (json.contains("format") && json["format"].contains("duration")) {
    // ffprobe writes the duration as a string. A missing or unreadable one leaves 0, which Analyse
    // refuses as an invalid length.
    std::string text = json["format"]["duration"].is_string() ? json["format"]["duration"].get<std::string>() : "";
    try {
      streams.duration = std::stod(text);
    } catch (...) {
      streams.duration = 0;
    }
  }
  int subtitlePosition = 0;
  for (const Json& stream : json.value("streams", Json::array())) {
    std::string type = stream.value("codec_type", "");
    // Cover art is listed as a video stream too; without this check its size could be taken for
    // the film's. The "0:V:0" in the FFmpeg runs leaves out attached pictures in the same way.
    bool attached = stream.contains("disposition") && stream["disposition"].value("attached_pic", 0) == 1;
    if (type == "video" && !attached && !streams.hasVideo) {
      streams.hasVideo = true;
      streams.width = stream.value("width", int64_t{0});
      streams.height = stream.value("height", int64_t{0});
    } else if (type == "audio") {
      streams.hasAudio = true;
    } else if (type == "subtitle") {
      std::string codec = stream.value("codec_name", "");
      bool text = codec == "subrip" || codec == "ass" || codec == "ssa" || codec == "mov_text" ||
                  codec == "webvtt" || codec == "text";
      std::string language = stream.contains("tags") ? stream["tags"].value("language", "") : "";
      if (!text) streams.pictureSubtitle = true;
      // The first text stream, or the first Chinese one when there is one.
      bool chinese = IsChinese(language);
      // With an English text stream at 0 and Chinese ones at 1 and 2, position 0 is taken first,
      // then replaced by 1, and 2 is ignored because a Chinese stream is already held.
      if (text && (!streams.textSubtitle || (chinese && !streams.chineseSubtitle))) {
        streams.textSubtitle = subtitlePosition;
        streams.chineseSubtitle = chinese;
      }
      // Picture subtitles are counted as well, because "0:s:N" in ReadEmbedded numbers all
      // subtitle streams, not just the text ones.
      ++subtitlePosition;
    }
  }
  return streams;
}

// The value after "pts_time:" on each frame line of FFmpeg's metadata
// printer, paired with the value of `key` that follows it.
std::vector<std::pair<double, std::string>> ReadPrintedFrames(const std::string& printed, const std::string& key) {
  // "frame:12 pts:5005 pts_time:5.005" followed by "lavfi.scene_score=0.41" gives the pair (5.005,
  // "0.41"). Other lines, such as a tool warning mixed into the output, are skipped.
  std::vector<std::pair<double, std::string>> frames;
  std::istringstream lines(printed);
  std::string line;
  double time = 0;
  bool haveTime = false;
  while (std::getline(lines, line)) {
    size_t at = line.find("pts_time:");
    if (line.starts_with("frame:") && at != std::string::npos) {
      try {
        // "pts_time:" is 9 characters long, and stod stops at the first character after the
        // number.
        time = std::stod(line.substr(at + 9));
        haveTime = true;
      } catch (...) {
        // Without a readable time the value that follows has no place, so it is dropped rather
        // than paired with the previous frame's time.
        haveTime = false;
      }
    } else if (haveTime && line.starts_with(key + "=")) {
      frames.emplace_back(time, line.substr(key.size() + 1));
      // Each time is used once; a second value before the next frame line is ignored.
      haveTime = false;
    }
  }
  return frames;
}

std::vector<double> CutsFromPrinted(const std::string& printed, double duration, const Options& options) {
  std::vector<double> cuts;
  for (const auto& [time, score] : ReadPrintedFrames(printed, "lavfi.scene_score")) {
    if (time < options.minShotSeconds || time > duration - options.minShotSeconds) continue;
    // The distance is measured from the last cut kept, not the last one seen: 3.0, 3.6 and 4.2
    // give 3.0 and 4.2.
    if (!cuts.empty() && time - cuts.back() < options.minShotSeconds) continue;
    cuts.push_back(time);
  }
  return cuts;
}

base::Result<std::vector<double>> DetectCuts(const std::string& path, double duration, const Options& options,
                                             std::stop_token stop) {
  // Shot changes show on small pictures as well as on large ones, and a
  // decoder that skips its loop filter and the frames nothing refers to is
  // about four times faster: a cut is then placed within a frame or two.
  std::string filter = fmt::format("scale=160:-2:flags=fast_bilinear,select=gt(scene\\,{:.3f}),metadata=print:file=-",
                                   options.sceneThreshold);
  // The frame lines go to standard output through "file=-", and capturing both outputs also keeps
  // the tool's complaint for RunTool to quote if the run fails.
  base::Result<std::string> printed =
      RunTool("ffmpeg",
              {"-v", "error", "-nostdin", "-skip_loop_filter", "all", "-skip_frame", "noref", "-i", Input(path),
               "-map", "0:V:0", "-an", "-sn", "-dn", "-vf", filter, "-f", "null", "-"},
              ffmpeg::Capture::kCombined, stop);
  if (!printed) {
    if (base::IsCanceled(printed.error())) return std::unexpected(printed.error());
    return base::Fail("分析镜头失败: {}", printed.error().message);
  }
  return CutsFromPrinted(*printed, duration, options);
}

// A file in the system's temporary folder, removed on every way out.
class TemporaryFile {
 public:
  // Only chooses a name; FFmpeg creates the file. Two random 32-bit words give 16 hex digits,
  // which keeps analyses running side by side from sharing a file.
  explicit TemporaryFile(const std::string& prefix) {
    std::random_device random;
    path_ = base::Utf8Text(std::filesystem::temp_directory_path() /
                           fmt::format("{}-{:08x}{:08x}.txt", prefix, random(), random()));
  }
  ~TemporaryFile() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(base::Utf8Path(path_), ignored);
  }
  // A copy would remove the file while the other object still names it.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One decode for the shot boundaries and the burned-in subtitles: the
// scene scores go to a file, the search area's grey pictures come through
// standard output and are looked at on a second thread as they arrive. The
// work runs at low priority (FFmpeg and the thread start with this thread's
// priority). When this run fails, the
// shot boundaries are looked for alone, which words the tool's complaint.
base::Result<std::vector<double>> DetectCutsAndText(const std::string& path, const Analysis& analysis,
                                                    const Options& options, LineReader& reader, BurnedText& text,
                                                    std::stop_token stop) {
  SearchArea area = SearchAreaFor(analysis.width, analysis.height);
  TemporaryFile scores("zentacut-scenes");
  // split feeds both branches from the same decoded frames. The temporary path is passed through
  // FilterGraphValue because it stands inside the graph's own syntax, and the comma in gt() is
  // escaped so that it does not end the filter.
  std::string graph = fmt::format(
      "[0:V:0]split=2[shots][text];"
      "[shots]scale=160:-2:flags=fast_bilinear,select=gt(scene\\,{:.3f}),metadata=print:file={}[scored];"
      "[text]{}[area]",
      options.sceneThreshold, ffmpeg::FilterGraphValue(scores.path()), SearchFilter(area));
  BurnedTextReader burned(area, reader);
  // Lowered before the reading thread starts, which keeps this priority.
  LowPriority low;
  base::Status run;
  {
    // The inner scope destroys this object, which works on burned, before burned.Finish() is asked
    // for the result.
    BackgroundTextReader background(burned, stop);
    // A grey picture takes one byte per pixel, so this is also the length of one picture in the
    // raw stream.
    const size_t size = static_cast<size_t>(area.width) * area.height;
    std::vector<uint8_t> picture(size);
    size_t filled = 0;
    // Chunks from the pipe do not line up with pictures, so they are cut and joined here. With a
    // size of 100, chunks of 60 and 70 bytes fill one picture (60 + 40) and leave 30 bytes at the
    // start of the next. An incomplete picture at the end of the stream is never handed on.
    auto take = [&](std::string_view bytes) {
      while (!bytes.empty() && !stop.stop_requested()) {
        size_t part = std::min(bytes.size(), size - filled);
        std::copy_n(bytes.data(), part, picture.data() + filled);
        filled += part;
        bytes.remove_prefix(part);
        if (filled == size) {
          // The full picture is moved out and a new buffer of the same size takes its place, so
          // the reading thread and this one do not share memory.
          background.Add(std::exchange(picture, std::vector<uint8_t>(size)));
          filled = 0;
        }
      }
    };
    std::string ignored;
    run = ffmpeg::RunProcess(
        ffmpeg::ToolPath("ffmpeg"),
        {"-v", "error", "-nostdin", "-skip_loop_filter", "all", "-skip_frame", "noref", "-i", Input(path),
         "-filter_complex", graph, "-map", "[scored]", "-f", "null", "-", "-map", "[area]", "-f", "rawvideo",
         "-pix_fmt", "gray", "pipe:1"},
        ffmpeg::Capture::kStdoutStreamed, stop, ignored, take);
  }
  if (!run) {
    if (base::IsCanceled(run.error())) return std::unexpected(run.error());
    // text has not been touched at this point, so after falling back Analyse sees no burned-in
    // lines and still gets its cuts.
    return DetectCuts(path, analysis.duration, options, stop);
  }
  // The scores are read only after FFmpeg has ended successfully, when the file is complete.
  base::Result<std::string> printed = util::ReadFile(scores.path());
  if (!printed) return DetectCuts(path, analysis.duration, options, stop);
  text = burned.Finish();
  return CutsFromPrinted(*printed, analysis.duration, options);
}

// Gives one level per started second of the file. 8000 samples at 8 kHz make each frame one second
// long, so a frame's time leads straight to its index.
base::Result<std::vector<double>> MeasureLoudness(const std::string& path, double duration, std::stop_token stop) {
  // One-second frames of mono 8 kHz sound; astats gives each frame's RMS level.
  std::string filter =
      "aresample=8000,aformat=channel_layouts=mono,asetnsamples=n=8000:p=0,"
      "astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level:file=-";
  base::Result<std::string> printed =
      RunTool("ffmpeg",
              {"-v", "error", "-nostdin", "-i", Input(path), "-map", "0:a:0", "-vn", "-sn", "-dn", "-af", filter,
               "-f", "null", "-"},
              ffmpeg::Capture::kCombined, stop);
  if (!printed) {
    if (base::IsCanceled(printed.error())) return std::unexpected(printed.error());
    return base::Fail("分析音量失败: {}", printed.error().message);
  }
  // Rounded up so that a last partial second has its place: 12.3 s gives 13 entries. Seconds for
  // which no frame arrives keep the silence value.
  size_t seconds = static_cast<size_t>(std::ceil(duration));
  std::vector<double> loudness(seconds, kSilence);
  for (const auto& [time, value] : ReadPrintedFrames(*printed, "lavfi.astats.Overall.RMS_level")) {
    // Rounding puts a frame stamped 2.999 at index 3, where cutting off the fraction would
    // overwrite second 2.
    size_t index = static_cast<size_t>(std::llround(time));
    // Sound can run longer than the probed length. A time that rounds below zero wraps to a huge
    // index and is dropped here as well.
    if (index >= seconds) continue;
    double level = kSilence;
    try {
      level = std::stod(value);  // "-inf" for digital silence
    } catch (...) {
    }
    // "-inf" parses as an infinity and becomes -90; a finite level such as -120 is raised to -90,
    // so no entry lies below kSilence.
    loudness[index] = std::isfinite(level) ? std::max(level, kSilence) : kSilence;
  }
  return loudness;
}

// Lines from the subtitle file beside the source; a file that cannot be read
// is reported as a warning and the analysis goes on without it.
void ReadSidecar(const std::string& sidecar, Analysis& analysis) {
  std::string name = base::Utf8Text(base::Utf8Path(sidecar).filename());
  base::Result<std::string> bytes = util::ReadFile(sidecar);
  if (!bytes) {
    analysis.warnings.push_back(fmt::format("读取字幕文件 {} 失败: {}", name, bytes.error().message));
    return;
  }
  base::Result<std::string> text = SubtitleTextToUtf8(*bytes);
  if (!text) {
    analysis.warnings.push_back(fmt::format("字幕文件 {}: {}", name, text.error().message));
    return;
  }
  analysis.lines = ParseSubtitles(*text, FormatOfPath(sidecar));
  // Lines and source both stay empty here, which lets Analyse go on to the embedded subtitles.
  if (analysis.lines.empty()) {
    analysis.warnings.push_back(fmt::format("字幕文件 {} 中没有可读的台词", name));
    return;
  }
  // Set last, so that a source is named only when lines were really read from it.
  analysis.subtitleSource = sidecar;
}

// Fails only when canceled. A missing, unreadable or picture-only stream returns success with no
// lines, so the search can go on to the picture.
base::Status ReadEmbedded(const std::string& path, const Streams& streams, Analysis& analysis,
                          std::stop_token stop) {
  if (!streams.textSubtitle) {
    if (streams.pictureSubtitle) analysis.warnings.push_back("素材内嵌的字幕是图片字幕，无法读取台词");
    return {};
  }
  // FFmpeg converts whichever text codec the stream has to SRT, so a single layout is parsed
  // below. The position is the one Probe counted.
  base::Result<std::string> srt = RunTool(
      "ffmpeg",
      {"-v", "error", "-nostdin", "-i", Input(path), "-map", fmt::format("0:s:{}", *streams.textSubtitle), "-f",
       "srt", "-"},
      ffmpeg::Capture::kStdoutOnly, stop);
  if (!srt) {
    if (base::IsCanceled(srt.error())) return std::unexpected(srt.error());
    analysis.warnings.push_back(fmt::format("读取内嵌字幕失败: {}", srt.error().message));
    return {};
  }
  analysis.lines = ParseSubtitles(*srt, SubtitleFormat::kSrt);
  if (!analysis.lines.empty()) analysis.subtitleSource = "embedded";
  return {};
}

}  // namespace

// Later steps depend on earlier results: the probed length bounds the cuts and sizes the loudness
// list, and each subtitle source is tried only while the ones before it gave no lines.
base::Result<Analysis> Analyse(const std::string& path, std::stop_token stop, const Options& options) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(base::Utf8Path(path), error)) {
    return base::Fail("素材文件不存在: {}", path);
  }
  base::Result<Streams> streams = Probe(path, stop);
  if (!streams) return std::unexpected(streams.error());
  if (!streams->hasVideo) return base::Fail("素材中没有视频画面");
  // Written as !(x > 0) so that NaN is refused along with zero and negative lengths.
  if (!(streams->duration > 0) || !std::isfinite(streams->duration)) return base::Fail("素材时长无效");

  Analysis analysis;
  analysis.duration = streams->duration;
  analysis.width = streams->width;
  analysis.height = streams->height;
  analysis.hasAudio = streams->hasAudio;

  // Text subtitles first: when a film has them, its picture is not read.
  std::string sidecar = FindSidecarSubtitle(path);
  if (!sidecar.empty()) ReadSidecar(sidecar, analysis);
  // Tests the lines rather than the file name, so a subtitle file that was found but could not be
  // used does not block the embedded stream.
  if (analysis.lines.empty()) {
    if (base::Status read = ReadEmbedded(path, *streams, analysis, stop); !read) return std::unexpected(read.error());
  }

  std::unique_ptr<LineReader> reader;
  // reader stays null when text was found, reading the picture is switched off or the reader
  // cannot be opened. The choice below then looks for cuts alone.
  if (analysis.lines.empty() && options.readPicture) {
    base::Result<std::unique_ptr<LineReader>> opened = LineReader::Open();
    if (opened) reader = std::move(*opened);
    else analysis.warnings.push_back(opened.error().message);
  }
  BurnedText burned;
  base::Result<std::vector<double>> cuts = reader ? DetectCutsAndText(path, analysis, options, *reader, burned, stop)
                                                  : DetectCuts(path, analysis.duration, options, stop);
  if (!cuts) return std::unexpected(cuts.error());
  analysis.cuts = std::move(*cuts);
  // An empty result leaves the source empty and the band unset, as for a film without subtitles.
  if (!burned.lines.empty()) {
    analysis.lines = std::move(burned.lines);
    analysis.band = burned.band;
    analysis.subtitleSource = "picture";
  }

  if (analysis.hasAudio) {
    // Sound that cannot be decoded leaves the script without loudness but
    // does not stop the analysis.
    base::Result<std::vector<double>> loudness = MeasureLoudness(path, analysis.duration, stop);
    if (!loudness && base::IsCanceled(loudness.error())) return std::unexpected(loudness.error());
    if (loudness) analysis.loudness = std::move(*loudness);
    else analysis.warnings.push_back(loudness.error().message);
  }

  // Catches a stop that came after the last tool had ended or that no step reported, so a canceled
  // analysis is not returned as a finished one.
  if (stop.stop_requested()) return base::Fail(base::Canceled());
  return analysis;
}

// For "film.mp4", "film.ass" beats "film.srt" because it sorts first, and both beat "film.zh.srt".
// The base name must match in letter case; the extension need not.
std::string FindSidecarSubtitle(const std::string& videoPath) {
  namespace fs = std::filesystem;
  fs::path video = base::Utf8Path(videoPath);
  std::string stem = video.stem().string();
  std::error_code error;
  // A bare file name has no parent folder, so the current one is listed. A folder that cannot be
  // opened counts as having no subtitles.
  fs::directory_iterator entries(video.parent_path().empty() ? fs::path(".") : video.parent_path(), error);
  if (error) return "";
  std::string exact, tagged;
  for (const fs::directory_entry& entry : entries) {
    if (!entry.is_regular_file(error)) continue;
    std::string extension = entry.path().extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // outside ASCII can have as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension != ".srt" && extension != ".ass" && extension != ".ssa" && extension != ".vtt") continue;
    std::string name = entry.path().stem().string();
    // The first match in name order, so the choice does not depend on the
    // folder's listing order.
    std::string found = (video.parent_path() / entry.path().filename()).string();
    if (name == stem) {
      if (exact.empty() || found < exact) exact = found;
    } else if (name.starts_with(stem + ".")) {
      if (tagged.empty() || found < tagged) tagged = found;
    }
  }
  return exact.empty() ? tagged : exact;
}

// Rounding to whole milliseconds comes before the split, so 59.9996 becomes 60000 ms and reads
// "00:01:00.000", never 60 seconds. 3725.5 gives "01:02:05.500", and negative times read as zero.
std::string FormatTimeText(double seconds) {
  int64_t millis = std::llround(std::max(seconds, 0.0) * 1000);
  return fmt::format("{:02}:{:02}:{:02}.{:03}", millis / 3600000, millis / 60000 % 60, millis / 1000 % 60,
                     millis % 1000);
}

Json ScriptsJson(const std::vector<DialogueLine>& lines) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  Json list = Json::array();
  for (const DialogueLine& line : lines) {
    list.push_back({{"start", FormatTimeText(line.start)}, {"end", FormatTimeText(line.end)}, {"text", line.text}});
  }
  return list;
}

// Times are stored as plain numbers of seconds here, unlike the time texts of ScriptsJson, so they
// load back without rounding to milliseconds.
void to_json(Json& json, const DialogueLine& line) {
  json = {{"start", line.start}, {"end", line.end}, {"text", line.text}};
}

// The defaults stand in for missing keys only; a key that holds a value of the wrong type makes
// value() throw.
void from_json(const Json& json, DialogueLine& line) {
  line.start = json.value("start", 0.0);
  line.end = json.value("end", 0.0);
  line.text = json.value("text", "");
}

void to_json(Json& json, const SubtitleBand& band) {
  json = {{"top", band.top},
          {"bottom", band.bottom},
          {"width", band.width},
          {"height", band.height},
          {"confidence", band.confidence}};
}

void from_json(const Json& json, SubtitleBand& band) {
  band.top = json.value("top", 0.0);
  band.bottom = json.value("bottom", 0.0);
  band.width = json.value("width", int64_t{0});
  band.height = json.value("height", int64_t{0});
  band.confidence = json.value("confidence", 0.0);
}

void to_json(Json& json, const Analysis& analysis) {
  json = {{"duration", analysis.duration}, {"width", analysis.width},   {"height", analysis.height},
          {"hasaudio", analysis.hasAudio}, {"cuts", analysis.cuts},     {"loudness", analysis.loudness},
          {"lines", analysis.lines},       {"subtitlesource", analysis.subtitleSource},
          {"warnings", analysis.warnings}};
  // An unset band is written as null, so the key is there in either case.
  json["band"] = analysis.band ? Json(*analysis.band) : Json(nullptr);
}

void from_json(const Json& json, Analysis& analysis) {
  analysis.duration = json.value("duration", 0.0);
  analysis.width = json.value("width", int64_t{0});
  analysis.height = json.value("height", int64_t{0});
  analysis.hasAudio = json.value("hasaudio", false);
  analysis.cuts = json.value("cuts", std::vector<double>());
  analysis.loudness = json.value("loudness", std::vector<double>());
  analysis.lines = json.value("lines", std::vector<DialogueLine>());
  analysis.subtitleSource = json.value("subtitlesource", "");
  analysis.warnings = json.value("warnings", std::vector<std::string>());
  // Null, or no key at all as in an older record, leaves the band as it was, which is unset in a
  // fresh Analysis.
  if (json.contains("band") && json["band"].is_object()) analysis.band = json["band"].get<SubtitleBand>();
}

}  // namespace localservice::analysis
