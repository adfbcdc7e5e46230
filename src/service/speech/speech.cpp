/*
 * Gives voices their order and ids, turns a task's stored fields into speaking options, and
 * produces WAV bytes or demo files through the Speak of the system's engine. An engine's
 * ListVoices passes its findings through OrderVoices; FindVoice then picks from that list,
 * OptionsFromTask joins the voice with the task, and SpeakWav speaks into a temporary file and
 * reads it back. No list is kept between calls, so ids are worked out afresh from the identifiers
 * each time.
 */
#include "service/speech/speech.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/base/text.h"
#include "common/base/path.h"
#include "service/speech/engine.h"
#include "common/util/files.h"
#include "common/util/uuid.h"
#include "common/util/removed_on_exit.h"

namespace localservice::speech {

namespace {

using Json = nlohmann::json;

// A stable number from the voice's identifier (FNV-1a), so that a task keeps
// its voice when voices are added or removed.
int64_t IdOf(const std::string& identifier) {
  // Tasks store the resulting id, so changing a constant or the order of the two steps in the loop
  // would detach them from their voices. The unsigned product is meant to wrap at 32 bits.
  uint32_t hash = 2166136261u;
  for (unsigned char c : identifier) {
    hash ^= c;
    hash *= 16777619u;
  }
  // Ids fall between 1000 and 9000999, clear of kDefaultVoiceId (111). A hash of 9000005, for
  // example, gives 1005.
  return 1000 + static_cast<int64_t>(hash % 9000000u);
}

double NumberOr(const Json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (found->is_number()) return found->get<double>();
  if (found->is_string()) {
    try {
      // A number stored as text counts too: "1.5" gives 1.5, and so does "1.5x", as stod stops at
      // the first character it cannot use. Text without a leading number throws and gives the
      // fallback.
      return std::stod(found->get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// The voice-settings page's pitch words, as multiples of the normal pitch.
double PitchOfWord(const std::string& word) {
  static const std::map<std::string, double> kWords = {
      {"x-low", 0.6}, {"low", 0.8}, {"medium", 1.0}, {"moderate", 1.0}, {"high", 1.2}, {"x-high", 1.4},
  };
  auto found = kWords.find(base::Lower(word));
  return found == kWords.end() ? 1.0 : found->second;
}

}  // namespace

int LanguageRank(const std::string& language) {
  std::string lower = base::Lower(language);
  // The hyphen in the prefix keeps out longer codes that merely begin with the same letters.
  if (lower == "cmn" || lower.starts_with("cmn-") || lower == "zh") return 0;
  if (lower == "yue" || lower.starts_with("yue-")) return 1;
  return 2;
}

std::string LanguageName(const std::string& language) {
  static const std::map<std::string, std::string> kByLanguage = {
      {"cmn", "普通话"},   {"yue", "粤语"},     {"en-us", "美式英语"}, {"en", "英式英语"}, {"ja", "日语"},
      {"ko", "韩语"},      {"fr", "法语"},      {"de", "德语"},       {"es", "西班牙语"}, {"ru", "俄语"},
      {"it", "意大利语"},  {"pt", "葡萄牙语"},  {"vi", "越南语"},     {"th", "泰语"},     {"ar", "阿拉伯语"},
  };
  // Only the whole tag matches, apart from case: "en-us" has a name, "en-gb" gets "". The engines
  // then show the voice's own name.
  auto found = kByLanguage.find(base::Lower(language));
  return found == kByLanguage.end() ? "" : found->second;
}

void OrderVoices(std::vector<Voice>& voices) {
  // The sort must come before the ids are given, because the first Mandarin voice takes the
  // default one. Being stable, it leaves voices that compare equal in the engine's order.
  std::stable_sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
    int rankA = LanguageRank(a.language), rankB = LanguageRank(b.language);
    if (rankA != rankB) return rankA < rankB;
    if (rankA < 2) return a.identifier.size() < b.identifier.size();  // the plain voice before its variants
    return a.language < b.language;
  });
  std::set<int64_t> taken;
  for (Voice& voice : voices) {
    bool mandarin = LanguageRank(voice.language) == 0 && !taken.contains(kDefaultVoiceId);
    // Two identifiers can hash to the same number; the later voice then moves up to the next free
    // one, so 5000 taken becomes 5001. Without a Mandarin voice, nobody gets 111.
    voice.id = mandarin ? kDefaultVoiceId : IdOf(voice.identifier);
    while (taken.contains(voice.id)) ++voice.id;
    taken.insert(voice.id);
  }
}

bool IsBlank(const std::string& text) {
  // Empty text is blank as well. Only ASCII white space is looked for, so a full-width space
  // counts as text.
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string TempPath(const std::string& suffix) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = ".";
  // The fresh UUID keeps speeches running at the same time from writing to each other's files.
  return base::Utf8Text(folder / ("zentacut-speech-" + util::NewUUID() + suffix));
}

SpeakOptions OptionsFromTask(const Json& task, const Voice& voice) {
  SpeakOptions options;
  options.voice = voice.identifier;
  Json deploy;
  if (task.is_object() && task.contains("voicedeploy") && task["voicedeploy"].is_string()) {
    // With exceptions turned off, broken JSON yields a discarded value that is not an object, so
    // the lookups below treat it as having no fields.
    deploy = Json::parse(task["voicedeploy"].get<std::string>(), nullptr, false);
  }
  double rate = NumberOr(task, "voicerate", 0);
  // Zero or less means "not set". A task without a voicerate whose voicedeploy holds 1.2 is spoken
  // at 1.2; if neither has one, the default 1.0 stays.
  if (rate <= 0) rate = NumberOr(deploy, "voicerate", 0);
  if (rate > 0) options.rate = rate;
  double pitch = NumberOr(task, "pitch", 0);
  // Inside voicedeploy the pitch is read only as a word, so "high" gives 1.2 and an unknown word
  // 1.0.
  if (pitch <= 0 && deploy.is_object() && deploy.contains("pitch") && deploy["pitch"].is_string()) {
    pitch = PitchOfWord(deploy["pitch"].get<std::string>());
  }
  if (pitch > 0) options.pitch = pitch;
  double volume = NumberOr(task, "volume", 0);
  // Volume has no voicedeploy fallback. A stored 79.6 becomes 80, while 0 keeps the default 100
  // and does not mute. The engine's Speak does the clamping.
  if (volume > 0) options.volume = static_cast<int>(std::lround(volume));
  return options;
}

base::Result<Voice> FindVoice(const std::vector<Voice>& voices, int64_t id) {
  if (voices.empty()) return base::Fail("本机没有可用的音色");
  for (const Voice& voice : voices) {
    if (voice.id == id) return voice;
  }
  // A task whose voice has been uninstalled still speaks. This relies on the order from
  // OrderVoices, which puts the preferred voice in front.
  return voices.front();
}

base::Result<std::string> SpeakWav(const std::string& text, const SpeakOptions& options, std::stop_token stop) {
  util::RemovedOnExit wav{TempPath(".wav")};
  // The engine's error is passed on unchanged, so callers can still recognise a cancellation or a
  // missing program by its kind.
  if (base::Status spoken = Speak(text, options, wav.Path(), stop); !spoken) return std::unexpected(spoken.error());
  base::Result<std::string> bytes = util::ReadFile(wav.Path());
  if (!bytes) return base::Fail("语音合成失败: {}", bytes.error().message);
  return bytes;
}

std::string DemoText(const Voice& voice) {
  switch (LanguageRank(voice.language)) {
    case 0:
      return "你好，欢迎使用本地语音。这是" + voice.name + "的试听。";
    case 1:
      return "你好，欢迎使用本地语音。";
    default:
      break;
  }
  // The prefix covers "en" as well as regional tags such as "en-us".
  if (base::Lower(voice.language).starts_with("en")) return "Hello, this is a local voice for your narration.";
  // Every voice reads numbers in its own language.
  return "1, 2, 3, 4, 5.";
}

base::Status MakeDemo(const Voice& voice, const std::string& wavPath, std::stop_token stop) {
  // Rate, pitch and volume stay at their defaults, so a demo lets the voice be heard as it
  // normally sounds.
  SpeakOptions options;
  options.voice = voice.identifier;
  return Speak(DemoText(voice), options, wavPath, stop);
}

}  // namespace localservice::speech
