#pragma once
// Tiny media files made with the real FFmpeg for the media tests: a few
// seconds of the test pattern at low resolution, sine tones, an audio-only
// file and a raw stream whose container reports no duration. Fixtures encode
// with "-preset ultrafast" to keep the tests quick.

#include <string>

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

// The loudest sample, in dB, of the file's audio between `start` and
// `start + seconds`; about -91 for digital silence.
base::Result<double> MaxVolume(const std::string& path, double start, double seconds);

}  // namespace testsupport
