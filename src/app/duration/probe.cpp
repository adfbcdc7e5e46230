/*
 * Runs ffprobe on a local file and turns what it prints into a duration, a size or a full set of
 * media details. Running the tool is kept apart from parsing, so the two Parse functions work on
 * any answer text. They first check the kinds of the values in the whole answer, then pick the
 * first video stream, then fill the result. That order matters: the later steps dereference Reader
 * results without a test, relying on the earlier checks.
 */
#include "app/duration/probe.h"

#include <stop_token>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/text.h"
#include "app/duration/numbers.h"
#include "common/ffmpeg/local_input.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"

namespace duration {

namespace {

using Json = nlohmann::json;

constexpr const char* kNoStreams = "视频中没有找到任何流";
constexpr const char* kNoVideoStream = "视频中没有找到视频流";
constexpr const char* kNoDuration = "获取视频时长失败，请检查原视频是否正常";

// Runs ffprobe with `args` followed by the path as a local input; gives its
// standard output. Probes only ever read local files.
base::Result<std::string> RunProbe(std::vector<std::string> args, const std::string& path) {
  // The whitelist also binds what the input itself refers to, so a playlist on disk cannot make
  // ffprobe open a network address.
  args.insert(args.end(), {"-protocol_whitelist", "file", "-i", ffmpeg::LocalInput(path)});
  std::string output;
  // The empty stop token can never be triggered, so a caller waits until the probe ends.
  base::Status status =
      ffmpeg::RunProcess(ffmpeg::ToolPath("ffprobe"), args, ffmpeg::Capture::kStdoutOnly, std::stop_token(), output);
  if (!status) return std::unexpected(status.error());
  return output;
}

// The reading rules of the tool's JSON answer. A key that is missing or null
// reads as empty; a value of another kind than the one asked for makes the
// whole answer unreadable, with an error naming the key.
class Reader {
 public:
  static base::Result<Json> Parse(const std::string& answer) {
    Json json;
    try {
      json = Json::parse(answer);
    } catch (const Json::parse_error& error) {
      return base::Fail("{}", error.what());
    }
    // A null answer passes and then reads as having no streams and no duration, so the parsers
    // report missing streams, not broken JSON.
    if (!json.is_object() && !json.is_null()) return base::Fail("the probe answer is not an object");
    return json;
  }

  static base::Result<std::vector<Json>> Streams(const Json& top) {
    const Json* streams = Member(top, "streams");
    if (!streams) return std::vector<Json>();
    if (!streams->is_array()) return base::Fail("streams: expected a list");
    std::vector<Json> list;
    for (const Json& stream : *streams) {
      if (!stream.is_object() && !stream.is_null()) return base::Fail("streams: expected objects");
      // A null entry becomes an empty object and still counts: a list holding just null ends in
      // the "no video stream" error, not "no streams".
      list.push_back(stream.is_null() ? Json::object() : stream);
    }
    return list;
  }

  static base::Result<std::string> FormatDuration(const Json& top) {
    const Json* format = Member(top, "format");
    if (!format) return std::string();
    if (!format->is_object()) return base::Fail("format: expected an object");
    // The duration must be a JSON string such as "12.5"; a bare number is refused.
    return Text(*format, "duration");
  }

  static base::Result<std::string> Text(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (!value) return std::string();
    if (!value->is_string()) return base::Fail("{}: expected a text", key);
    return value->get<std::string>();
  }

  static base::Result<int64_t> Integer(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (!value) return 0;
    // Strict on purpose of kind: 1920 passes, while 1920.0 and "1920" make the answer unreadable.
    if (!value->is_number_integer()) return base::Fail("{}: expected an integer", key);
    return value->get<int64_t>();
  }

  // Gives the raw value, or JSON null when the key is missing, for NumberField to judge. A value
  // of an odd kind then becomes 0 and does not fail the answer.
  static Json Any(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    return value ? *value : Json();
  }

 private:
  // Points into `object` without copying, so the result is valid only as long as that object lives
  // and is unchanged.
  static const Json* Member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
  }
};

// Puts the common prefix before the cause; the returned value converts to whichever Result type
// the calling parser has.
std::unexpected<base::Error> Unreadable(const base::Error& cause) {
  return base::Fail("解析视频信息JSON失败: {}", cause.message);
}

// Every text field of every stream, checked up front so that a malformed
// answer is refused as a whole.
base::Status CheckTexts(const std::vector<Json>& streams, std::initializer_list<const char*> keys) {
  for (const Json& stream : streams) {
    for (const char* key : keys) {
      if (auto text = Reader::Text(stream, key); !text) return std::unexpected(text.error());
    }
  }
  return {};
}

// Every stream field named here is read in ParseVideoMediaInfo. One dropped from the list would
// not fail there but would quietly read as empty or 0.
const std::vector<std::string> kMediaInfoArgs = {
    "-v",  "error", "-show_entries",
    "stream=codec_type,width,height,r_frame_rate,codec_name,bit_rate,pix_fmt,sample_rate,channels,sample_fmt",
    "-show_entries", "format=duration", "-of", "json"};

}  // namespace

base::Result<double> GetVideoDuration(const std::string& path) {
  auto output = RunProbe({"-v", "error", "-show_entries", "format=duration", "-of",
                          "default=noprint_wrappers=1:nokey=1"},
                         path);
  if (!output) return std::unexpected(output.error());
  // ffprobe ends the bare value with a line break, which ParseReal would refuse, hence the trim. A
  // file without a known duration prints "N/A" and comes back as a syntax error.
  return ParseReal(std::string(base::Trim(*output)));
}

base::Result<VideoInfo> GetVideoInfo(const std::string& path) {
  auto output = RunProbe({"-v", "error", "-show_entries", "stream=codec_type,width,height", "-show_entries",
                          "format=duration", "-of", "json"},
                         path);
  if (!output) return std::unexpected(output.error());
  return ParseVideoInfo(*output);
}

base::Result<VideoInfo> ParseVideoInfo(const std::string& answer) {
  auto top = Reader::Parse(answer);
  if (!top) return Unreadable(top.error());
  auto streams = Reader::Streams(*top);
  if (!streams) return Unreadable(streams.error());
  if (auto checked = CheckTexts(*streams, {"codec_type"}); !checked) return Unreadable(checked.error());
  // Checks every stream, not just the one chosen later. An audio stream has no width or height and
  // passes, as a missing key reads as 0.
  for (const Json& stream : *streams) {
    auto width = Reader::Integer(stream, "width");
    if (!width) return Unreadable(width.error());
    auto height = Reader::Integer(stream, "height");
    if (!height) return Unreadable(height.error());
  }
  // Read before any stream is chosen, so a duration of the wrong kind is reported as an unreadable
  // answer even when there is no video stream either.
  auto durationText = Reader::FormatDuration(*top);
  if (!durationText) return Unreadable(durationText.error());

  if (streams->empty()) return base::Fail(kNoStreams);
  // Points into `streams`, which must stay unchanged until the result is filled.
  const Json* video = nullptr;
  for (const Json& stream : *streams) {
    if (*Reader::Text(stream, "codec_type") == "video") {
      video = &stream;
      // The first video stream wins; later ones, such as an embedded cover picture, are ignored.
      break;
    }
  }
  if (!video) return base::Fail(kNoVideoStream);

  VideoInfo info;
  // Cannot fail here, since the loop above has already read both keys of every stream.
  info.W = *Reader::Integer(*video, "width");
  info.H = *Reader::Integer(*video, "height");
  // A missing duration is an error here, while ParseVideoMediaInfo lets it pass.
  if (durationText->empty() || *durationText == "N/A") return base::Fail(kNoDuration);
  auto seconds = ParseReal(*durationText);
  if (!seconds) return base::Fail("failed to parse duration: {}", seconds.error().message);
  info.D = *seconds;
  return info;
}

// Any failure to run the tool or read its answer also gives false, so false does not prove that
// the file is silent.
bool HasAudioStream(const std::string& path) {
  auto output = RunProbe({"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_type", "-of", "json"},
                         path);
  if (!output) return false;
  auto top = Reader::Parse(*output);
  if (!top) return false;
  auto streams = Reader::Streams(*top);
  // ffprobe was asked for audio streams only, so one entry of whatever content is enough.
  return streams && !streams->empty();
}

base::Result<VideoMediaInfo> GetVideoMediaInfo(const std::string& path) {
  auto output = RunProbe(kMediaInfoArgs, path);
  if (!output) return base::Fail("获取视频信息失败: {}", output.error().message);
  return ParseVideoMediaInfo(*output);
}

base::Result<VideoMediaInfo> ParseVideoMediaInfo(const std::string& answer) {
  auto top = Reader::Parse(answer);
  if (!top) return Unreadable(top.error());
  auto streams = Reader::Streams(*top);
  if (!streams) return Unreadable(streams.error());
  // Width, height, sample rate and channels are left out because they go through NumberField,
  // which takes numbers and texts alike. The keys listed here are the ones dereferenced without a
  // test below.
  auto checked = CheckTexts(*streams, {"codec_type", "r_frame_rate", "codec_name", "bit_rate", "pix_fmt", "sample_fmt"});
  if (!checked) return Unreadable(checked.error());
  auto durationText = Reader::FormatDuration(*top);
  if (!durationText) return Unreadable(durationText.error());

  if (streams->empty()) return base::Fail(kNoStreams);
  const Json* video = nullptr;
  const Json* audio = nullptr;
  for (const Json& stream : *streams) {
    std::string type = *Reader::Text(stream, "codec_type");
    // The null tests keep the first stream of each kind, whatever order the two kinds come in.
    if (type == "video" && !video) video = &stream;
    if (type == "audio" && !audio) audio = &stream;
  }
  if (!video) return base::Fail(kNoVideoStream);

  VideoMediaInfo info;
  info.Width = NumberField(Reader::Any(*video, "width"));
  info.Height = NumberField(Reader::Any(*video, "height"));
  info.VideoCodec = *Reader::Text(*video, "codec_name");
  info.PixelFormat = *Reader::Text(*video, "pix_fmt");
  // "30000/1001" gives about 29.97, and a rate that cannot be read gives 0.
  info.FrameRate = ParseFrameRate(*Reader::Text(*video, "r_frame_rate"));
  info.VideoBitrate = KilobitsPerSecond(*Reader::Text(*video, "bit_rate"));
  // "N/A" does not parse and becomes 0; an empty text leaves the field at its initial value.
  if (!durationText->empty()) info.Duration = ParseReal(*durationText).value_or(0);
  // A video without sound is a valid result; the audio fields then keep their initial values.
  if (audio) {
    info.AudioCodec = *Reader::Text(*audio, "codec_name");
    info.AudioSampleRate = NumberField(Reader::Any(*audio, "sample_rate"));
    info.AudioChannels = NumberField(Reader::Any(*audio, "channels"));
    info.AudioSampleFormat = *Reader::Text(*audio, "sample_fmt");
    info.AudioBitrate = KilobitsPerSecond(*Reader::Text(*audio, "bit_rate"));
  }
  return info;
}

}  // namespace duration
