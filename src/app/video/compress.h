#pragma once
// Preparing a source video for upload: a small low-rate copy of its picture
// and its sound as MP3.

#include <functional>
#include <stop_token>
#include <string>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace video {

// A stretch of a submission's picture in one run: `seconds` of `input` from
// `start`, without sound, at 3 frames per second and 500 kbit/s, cut into
// pieces of `pieceSeconds` that each begin with a key frame and count their
// times from 0. `pattern` names the pieces, "%d" standing for the piece
// number, the first being `firstPiece` (a literal "%" is written "%%").
// Frames that no other frame refers to are not decoded: at 3 frames per
// second nearly all of them would be dropped. `encoder` is the settings'
// VideoEncoder. `onTime` gets the seconds written so far. Fails with
// "压缩失败：%v".
struct PieceRun {
  std::string input;
  std::string encoder;
  std::string pattern;
  double start = 0;
  double seconds = 0;
  double pieceSeconds = 0;
  int firstPiece = 0;
};
base::Status CompressPieces(const PieceRun& run, std::stop_token stop, const std::function<void(double)>& onTime);
ffmpeg::Ffmpeg CompressPiecesCommand(const PieceRun& run);

// Every audio stream of `input` as a 16 kHz mono MP3; fails with
// "提取音频失败: %v". With `onTime`, it gets the seconds written so far.
base::Status ExtractVideoAudio(const std::string& input, const std::string& output, std::stop_token stop = {},
                               const std::function<void(double)>& onTime = {});
ffmpeg::Ffmpeg ExtractVideoAudioCommand(const std::string& input, const std::string& output);

}  // namespace video
