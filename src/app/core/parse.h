#pragma once
// Submitting a source video for analysis: its sound as a small MP3, its
// picture in three-minute pieces without sound, every file uploaded, and
// finally the list of uploaded files sent to the service. Core.ParseVideo
// (parse.cpp) checks the source and runs these steps.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/api/http_api.h"
#include "app/api/records.h"
#include "common/base/result.h"
#include "app/events/events.h"
#include "app/upload/upload.h"

namespace core {

// Pictures travel in pieces of this many seconds.
inline constexpr double kPieceSeconds = 180;
// Longer sources are refused.
inline constexpr double kLongestSourceSeconds = 7200;

// What one submission reaches besides its arguments.
struct Submission {
  api::HttpApi& httpApi;
  events::Events& events;
  upload::Waits waits;
};

// Prepares, uploads and submits the source, reporting its stages as
// "parseVideo" events in progress, with the progress figures in further
// in-progress events between them. Every sound and picture file it made is
// deleted before it returns, whatever the outcome; a stop of `context` kills
// its FFmpeg runs and aborts its uploads.
base::Status DoParseVideo(std::stop_token context, const Submission& submission, int64_t id, const std::string& path,
                          double duration);

// Called with the share done (0 to 1) of the source's sound.
using SoundProgress = std::function<void(double done)>;
// Called with the piece being compressed (from 1), how many there are, and
// the share done of the whole picture.
using PictureProgress = std::function<void(int piece, int pieces, double done)>;

// The source's sound as a one-channel 16 kHz MP3 in the temporary folder:
// one path, or none when the source has no sound.
base::Result<std::vector<std::string>> extractAudio(std::stop_token context, const std::string& path,
                                                    double duration, const SoundProgress& onProgress);

// The source's picture without sound, compressed into the temporary folder
// in one FFmpeg run: one file for sources up to 180 s, otherwise one per
// 180 s piece in time order. On failure no piece is left behind.
base::Result<std::vector<std::string>> compressVideo(std::stop_token context, const std::string& path,
                                                     double duration, const PictureProgress& onProgress);

// Tells the service which uploaded files make up the material; without sound
// the audio list is sent as null.
base::Status SubmitParse(api::HttpApi& httpApi, int64_t id, int64_t duration,
                         const std::vector<api::requst::FilesData>& pictures,
                         std::optional<std::vector<api::requst::FilesData>> sound);

}  // namespace core
