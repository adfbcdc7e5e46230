#pragma once
// Tiny media files made with the real FFmpeg for the media tests: a few
// seconds of the test pattern at low resolution, sine tones, an audio-only
// file and a raw stream whose container reports no duration. Fixtures encode
// with "-preset ultrafast" to keep the tests quick.

#include <cstdint>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace testsupport {

struct FixtureVideo {
  int width = 160;
  int height = 120;
  int rate = 25;         // frames per second
  double seconds = 2;
  bool audio = true;     // a sine tone beside the picture
  int sampleRate = 44100;
  int channels = 1;
  std::string audioCodec = "aac";
};

// Writes an MP4 (H.264, yuv420p) following `video` to `path`.
base::Status MakeVideo(const std::string& path, const FixtureVideo& video);

// Writes a sine tone as a WAV (pcm_s16le) or, by the extension, an MP3.
base::Status MakeAudio(const std::string& path, double seconds, int sampleRate = 22050);

// Writes a raw H.264 stream, whose container has no duration.
base::Status MakeRawStream(const std::string& path, double seconds);

// Writes a Matroska file with picture and sound whose container reports no
// duration (written as a live stream).
base::Status MakeLiveMatroska(const std::string& path, double seconds);

// A line of dialogue burned into a fixture's picture.
struct BurnedLine {
  double start = 0;
  double end = 0;
  std::string text;
  bool fades = false;                     // fades in and out over half a second
  std::string font = "WenQuanYi Zen Hei";  // a CJK font from Debian
};

// How the burned-in lines sit: kBurnedFontSize pixels high, their baseline
// kBurnedMarginV pixels above the bottom of a kBurnedWidth × kBurnedHeight
// picture, white with a dark outline.
inline constexpr int kBurnedWidth = 854;
inline constexpr int kBurnedHeight = 480;
inline constexpr int kBurnedFontSize = 30;
inline constexpr int kBurnedMarginV = 24;

// What burned-in lines are drawn over: slowly moving colour, light grey
// under a coarse grain that changes every picture, as film grain does, or
// a still near-white ground, as a bright sky.
enum class Ground { kMovingColour, kGrain, kPale };

// Writes an MP4 of `ground` with a tone, `seconds` long, with `lines`
// burned in by FFmpeg's subtitles filter. The ground's colours and grain
// follow `seed`: the same seed makes the same film.
base::Status MakeSubtitledVideo(const std::string& path, const std::vector<BurnedLine>& lines, double seconds,
                                Ground ground = Ground::kMovingColour, uint32_t seed = 1);

// The loudest sample, in dB, of the file's audio between `start` and
// `start + seconds`; about -91 for digital silence.
base::Result<double> MaxVolume(const std::string& path, double start, double seconds);

}  // namespace testsupport
