/*
 * Converts the probe records to JSON and reads the geometry back. VideoInfo travels both ways
 * under short lower-case keys, so a key changed in its writer must change in its reader too;
 * VideoMediaInfo is only written.
 */
#include "app/duration/video_info.h"

#include <nlohmann/json.hpp>

namespace duration {

namespace {

template <class T>
void ReadKey(const nlohmann::json& json, const char* key, T& value) {
  // On a value that is not an object, find gives end(), so the default stays. A present value of a
  // type that cannot convert, such as text for a number, throws out of get_to.
  auto found = json.find(key);
  if (found != json.end() && !found->is_null()) found->get_to(value);
}

}  // namespace

void to_json(nlohmann::json& json, const VideoInfo& info) {
  json = {{"w", info.W},
          {"h", info.H},
          {"d", info.D},
          {"targetw", info.TargetW},
          {"targeth", info.TargetH}};
}

void from_json(const nlohmann::json& json, VideoInfo& info) {
  // Clears what the caller's object held before, as ReadKey does not touch a field whose key is
  // missing.
  info = VideoInfo();
  ReadKey(json, "w", info.W);
  ReadKey(json, "h", info.H);
  ReadKey(json, "d", info.D);
  ReadKey(json, "targetw", info.TargetW);
  ReadKey(json, "targeth", info.TargetH);
}

void to_json(nlohmann::json& json, const VideoMediaInfo& info) {
  json = nlohmann::json{{"Width", info.Width},
                        {"Height", info.Height},
                        {"Duration", info.Duration},
                        {"FrameRate", info.FrameRate},
                        {"VideoCodec", info.VideoCodec},
                        {"PixelFormat", info.PixelFormat},
                        {"AudioCodec", info.AudioCodec},
                        {"AudioBitrate", info.AudioBitrate},
                        {"AudioSampleRate", info.AudioSampleRate},
                        {"AudioChannels", info.AudioChannels},
                        {"AudioSampleFormat", info.AudioSampleFormat},
                        {"VideoBitrate", info.VideoBitrate}};
}

}  // namespace duration
