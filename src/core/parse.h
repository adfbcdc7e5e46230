#pragma once
// Submitting a source video for analysis: its sound as a small MP3, its
// picture in three-minute pieces without sound, every file uploaded, and
// finally the list of uploaded files sent to the service. Core.ParseVideo
// (parse.cpp) checks the source and runs these steps.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/http_api.h"
#include "api/records.h"
#include "base/result.h"
#include "events/events.h"
#include "upload/upload.h"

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
// "parseVideo" events in progress. Every sound and picture file it made is
// deleted before it returns, whatever the outcome.
base::Status DoParseVideo(std::stop_token context, const Submission& submission, int64_t id, const std::string& path,
                          double duration);

// The source's sound as a one-channel 16 kHz MP3 in the temporary folder:
// one path, or none when the source has no sound.
base::Result<std::vector<std::string>> extractAudio(const std::string& path);

// The source's picture without sound, compressed into the temporary folder:
// one file for sources up to 180 s, otherwise one per 180 s piece in time
// order. Pieces made before a failing one are left in place.
base::Result<std::vector<std::string>> compressVideo(const std::string& path, double duration);

// Tells the service which uploaded files make up the material; without sound
// the audio list is sent as null.
base::Status SubmitParse(api::HttpApi& httpApi, int64_t id, int64_t duration,
                         const std::vector<api::requst::FilesData>& pictures,
                         std::optional<std::vector<api::requst::FilesData>> sound);

}  // namespace core
