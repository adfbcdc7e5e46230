#pragma once
// Speech on this machine: on Linux the espeak-ng program (started with an
// argument vector, never through a shell), on Windows the system's own speech
// engine. Voices are those installed here, Mandarin first.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/base/result.h"

namespace localservice::speech {

// The id of the default voice (Mandarin); a new task asks for it.
inline constexpr int64_t kDefaultVoiceId = 111;

struct Voice {
  int64_t id = 0;          // stable across runs: derived from `identifier`
  std::string identifier;  // espeak-ng's -v ("cmn"), or the Windows voice's token id
  std::string language;    // e.g. "cmn", "en-us"
  std::string name;        // shown to the user, Chinese for the Chinese voices
};

// How to speak. Rate and pitch are multiples of the voice's normal ones;
// volume is in per cent (100 = normal). Values outside the ranges are clamped:
// rate 0.5–2, pitch 0.5–2, volume 0–200.
struct SpeakOptions {
  std::string voice = "cmn";
  double rate = 1.0;
  double pitch = 1.0;
  int volume = 100;
};

// The options for a narration task: its stored fields `voicerate`, `volume`,
// `pitch` and `voicedeploy` (a JSON text whose `voicerate` and `pitch` word
// "x-low".."x-high" are used when the task's own are missing or 0), spoken in
// `voice`. Fields that are missing or unreadable keep the defaults.
SpeakOptions OptionsFromTask(const nlohmann::json& task, const Voice& voice);

// The installed voices, Mandarin first, then Cantonese, then the rest by
// language. Errors: "本机未安装 espeak-ng 语音合成程序" when it cannot be run
// (Linux), "本机的语音合成服务不可用" (Windows).
base::Result<std::vector<Voice>> ListVoices();

// The voice with `id` in `voices`; the first (Mandarin) when none has it.
// Errors when `voices` is empty: "本机没有可用的音色".
base::Result<Voice> FindVoice(const std::vector<Voice>& voices, int64_t id);

// Speaks `text` into a WAV file at `wavPath` (replaced when present).
// Errors: "朗读的文字为空", "本机未安装 espeak-ng 语音合成程序", "语音合成失败: <cause>",
// "context canceled" (the program is killed and no file is left behind).
base::Status Speak(const std::string& text, const SpeakOptions& options, const std::string& wavPath,
                   std::stop_token stop);

// As Speak, giving the WAV bytes; the temporary file is removed on every way out.
base::Result<std::string> SpeakWav(const std::string& text, const SpeakOptions& options, std::stop_token stop);

// The short sentence a voice's demo speaks, in the voice's language.
std::string DemoText(const Voice& voice);

// Writes the voice's demo WAV to `wavPath`.
base::Status MakeDemo(const Voice& voice, const std::string& wavPath, std::stop_token stop);

}  // namespace localservice::speech
