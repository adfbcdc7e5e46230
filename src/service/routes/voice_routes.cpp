// Speech, the voice library and cloning (which has no engine here).

#include <charconv>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "service/routes/files.h"
#include "service/routes/routes.h"
#include "service/speech/speech.h"
#include "service/tasks/tasks.h"

namespace localservice::routes {

namespace {

// Speech failures must not be 200: the application would keep an envelope
// as audio.
Reply SpeechRefusal(int status, const std::string& text) {
  Reply reply;
  // The raw response carries its own status and content type, which the usual envelope fields
  // could not express.
  reply.raw = http::Response{status, "text/plain; charset=utf-8", text, false};
  return reply;
}

nlohmann::json VoiceJson(const speech::Voice& voice, const std::string& baseUrl) {
  // The demo address is built from the id alone: voice 111 gets "/voices/demo/111.wav" after the
  // base URL. VoiceDemo creates that file when it is first asked for, so listing voices
  // synthesises nothing.
  return {{"id", voice.id},
          {"name", voice.name},
          {"pt", 5},
          {"voice", voice.identifier},
          {"demo", fmt::format("{}/voices/demo/{}.wav", baseUrl, voice.id)}};
}

constexpr const char* kNoCloning =
    "本地服务没有声音克隆引擎，无法克隆音色。请使用音色库中的音色，或设置支持克隆的服务地址。";

}  // namespace

// Each step refuses with its own status: 400 for an unusable request, 404 when the segment has no
// speech to give, 503 without voices and 422 when speaking fails.
Reply VoiceGen(Context& context, const Call& call) {
  auto segment = Int(call.body, "segmentid");
  if (!segment) return SpeechRefusal(400, segment.error().message);
  if (!Text(call.body, "clone_name").empty()) return SpeechRefusal(400, kNoCloning);
  auto source = context.tasks.SpeechOf(call.userId, *segment);
  if (!source) return SpeechRefusal(404, source.error().message);
  auto voices = context.tasks.Voices();
  if (!voices) return SpeechRefusal(503, voices.error().message);
  // The request's id wins, then the task's stored voiceid, then the default 111. An id that is not
  // installed is no error, since FindVoice falls back to the first voice.
  int64_t voiceId = IntOr(call.body, "id", IntOr(source->task, "voiceid", speech::kDefaultVoiceId));
  auto voice = speech::FindVoice(*voices, voiceId);
  if (!voice) return SpeechRefusal(503, voice.error().message);
  // Nothing ever requests a stop on this source, so the synthesis runs to its end before the
  // handler returns.
  std::stop_source never;
  auto wav = speech::SpeakWav(source->text, speech::OptionsFromTask(source->task, *voice), never.get_token());
  if (!wav) return SpeechRefusal(422, wav.error().message);
  Reply reply;
  reply.raw = http::Response{200, "audio/wav", std::move(*wav), false};
  return reply;
}

Reply VoiceList(Context& context, const Call& call) {
  auto voices = context.tasks.Voices();
  if (!voices) return Reply::Fail(voices.error());
  Paging paging = ReadPaging(call.body, 20);
  nlohmann::json list = nlohmann::json::array();
  // Both bounds are needed for a short last page: with offset 40, size 20 and 45 voices, indices
  // 40 to 44 are sent. An offset past the end gives an empty list, still with the full total.
  for (int64_t i = paging.Offset(); i < static_cast<int64_t>(voices->size()) && i < paging.Offset() + paging.size; ++i) {
    list.push_back(VoiceJson((*voices)[i], call.baseUrl));
  }
  return Reply::List(std::move(list), static_cast<int64_t>(voices->size()));
}

Reply VoiceGet(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  auto voices = context.tasks.Voices();
  if (!voices) return Reply::Fail(voices.error());
  for (const auto& voice : *voices) {
    if (voice.id == *id) return Reply::Data(VoiceJson(voice, call.baseUrl));
  }
  // Unlike VoiceGen, an unknown id fails here and is not replaced by the first voice.
  return Reply::Fail("音色不存在");
}

Reply VoiceClone(Context&, const Call&) { return Reply::Fail(kNoCloning); }

Reply VoiceCloneList(Context&, const Call&) {
  Reply reply = Reply::List(nlohmann::json::array(), 0);
  // The clone list reports success with its own status value, so the one set by Reply::List is
  // overwritten.
  reply.status = kCloneSuccess;
  return reply;
}

Reply VoiceCloneDelete(Context&, const Call&) { return Reply::Fail("克隆音色不存在"); }

http::Response VoiceDemo(Context& context, const std::string& idText) {
  int64_t id = 0;
  auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
  // The whole text must be a number: "111" passes, while "111a", an empty text or a value too
  // large for 64 bits is not found.
  if (ec != std::errc() || end != idText.data() + idText.size()) return NotFound();
  auto voices = context.tasks.Voices();
  if (!voices) return NotFound();
  for (const auto& voice : *voices) {
    // The path is built only after the id has matched an installed voice, and from the parsed
    // number, so the request's text never becomes part of a file name.
    if (voice.id != id) continue;
    auto path = base::Utf8Path(context.store.DataDir()) / "voices" / (std::to_string(id) + ".wav");
    std::error_code error;
    // A demo is made once and then reused from the data folder. Speak renames a finished file into
    // place, so a file found here is a complete one.
    if (!std::filesystem::exists(path, error)) {
      std::filesystem::create_directories(path.parent_path(), error);
      std::stop_source never;
      if (auto made = speech::MakeDemo(voice, path.string(), never.get_token()); !made) {
        spdlog::warn("音色 {} 的试听无法生成: {}", voice.name, made.error().message);
        return NotFound();
      }
    }
    return FileResponse(path.string(), "audio/wav");
  }
  return NotFound();
}

}  // namespace localservice::routes
