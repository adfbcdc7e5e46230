#pragma once
// The narrated video rendered straight from the source: each segment's range
// is read from the source, its band blurred, its last picture held where
// asked, its sound laid under it, and the segments are joined with the
// burned-in subtitles and the looping background music. Every picture is
// encoded lossily once, with the configured encoder.
//
// A run decodes at most kSegmentsPerRun segments (each an open decoder of
// the source) into a part; the join copies the parts' pictures and encodes
// their sound with the music, so a long narration keeps memory bounded.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "app/clip/renderer.h"
#include "common/ffmpeg/ffmpeg.h"

namespace clip {

// Pictures per second of the finished video.
inline constexpr int64_t kFrameRate = 30;

// Samples per second of the finished video's sound (mono).
inline constexpr int64_t kSampleRate = 22050;

// Segments decoded by one run.
inline constexpr size_t kSegmentsPerRun = 8;

// Where a segment's sound comes from.
enum class SegmentSound {
  kSource,   // the source's own sound of the range
  kFile,     // a sound file, such as the segment's speech
  kSilence,  // none: the source has no sound
};

// One segment of the finished video.
struct SourceSegment {
  ClipRequest range;  // Source, Start, End and the band; Speech and Volume are not read
  // The segment's length in pictures; beyond its range (a held final
  // frame) the range's last picture is repeated.
  int64_t frames = 1;
  // Rows that the source's decoded picture surely has (0 = unknown): a band
  // inside them is blurred by stacking the picture's pieces, which looks
  // the same as laying the blurred band over the picture and costs less.
  int64_t knownHeight = 0;
  SegmentSound sound = SegmentSound::kSource;
  std::string soundFile;  // with kFile
};

// Writes a segment's sound: `speech` at `volume` percent, cut to `seconds`,
// lossless (ALAC) at 22050 Hz mono. A failed run's argument list is logged
// and its error given unchanged.
base::Status CutSegmentSound(std::stop_token stop, const std::string& speech, const std::string& output,
                             int64_t volume, double seconds);
ffmpeg::Ffmpeg SegmentSoundCommand(const std::string& speech, const std::string& output, int64_t volume,
                                   double seconds);

// One part: the segments one after the other, each exactly its `frames`
// long in picture and sound (a picture short of its frames is held), with the subtitles of the script (empty = none)
// as they fall from `offsetFrames` pictures into the finished video. The
// picture gets `encoding` (the finished video's); the sound stays PCM (MOV).
ffmpeg::Ffmpeg RenderPartCommand(const std::vector<SourceSegment>& segments, int64_t offsetFrames,
                                 const std::string& script, const CutEncoding& encoding, const std::string& output);

// The join of the parts listed in `listFile`: pictures copied, sound mixed
// with the looping music (none when absent) and encoded as AAC 22050 Hz mono.
ffmpeg::Ffmpeg JoinPartsCommand(const std::string& listFile, const std::string& output,
                                const std::optional<std::string>& music, int64_t volume);

// Renders the segments into `output`. Parts and their list are written to
// "temp/video", named after the MD5 of the output, and removed on every way
// out. Errors: "没有视频文件" without segments; "创建临时文件失败: %v" and
// "写入列表文件失败：%v" for the list; "视频处理失败: %v" for a failed run.
base::Status RenderFromSource(std::stop_token stop, const std::vector<SourceSegment>& segments,
                              const std::string& output, const std::optional<std::string>& music, int64_t volume,
                              const std::string& script, const CutEncoding& encoding);

}  // namespace clip
