/*
 * Turns text into WAV speech by running espeak-ng as a separate process. ListVoices parses the
 * program's own listing into sorted voices with stable ids, FindVoice picks one by id, and
 * OptionsFromTask turns a task's JSON into speaking options. Speak does the synthesis; SpeakWav
 * and MakeDemo are built on it, one returning the bytes and the other writing a sample file. No
 * state is kept between calls, and text and audio pass through temporary files that are removed on
 * every way out.
 */
#include "localservice/speech/speech.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "ffmpeg/runner.h"
#include "util/files.h"
#include "util/uuid.h"

namespace localservice::speech {

namespace {

using Json = nlohmann::json;

constexpr const char* kProgram = "espeak-ng";
// ListVoices and Speak recognise this error by comparing its text, so RunEspeak has to return it
// unchanged.
constexpr const char* kNotInstalled = "本机未安装 espeak-ng 语音合成程序";
// Compared with the runner's error text in Speak to spot a cancellation, so it has to match that
// text exactly.
constexpr const char* kCanceled = "context canceled";
constexpr int kNormalWordsPerMinute = 175;  // espeak-ng's own default
constexpr int kNormalPitch = 50;            // espeak-ng's own default, on 0–99

// Runs espeak-ng; a program that cannot be started means it is not installed.
base::Status RunEspeak(const std::vector<std::string>& args, std::stop_token stop, std::string& output) {
  base::Status status = ffmpeg::RunProcess(kProgram, args, ffmpeg::Capture::kCombined, stop, output);
  if (!status && status.error().message.starts_with("exec:")) return base::Fail("{}", kNotInstalled);
  return status;
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes of
  // UTF-8 text can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// 0 for Mandarin, 1 for Cantonese, 2 for every other voice.
int LanguageRank(const std::string& language) {
  // Variants count with their language, so "cmn-latn-pinyin" gives 0, but "zh" is matched only as
  // the whole code.
  std::string lower = Lower(language);
  if (lower == "cmn" || lower.starts_with("cmn-") || lower == "zh") return 0;
  if (lower == "yue" || lower.starts_with("yue-")) return 1;
  return 2;
}

// Chinese names for the voices a Chinese user looks for first.
std::string DisplayName(const std::string& identifier, const std::string& language, const std::string& espeakName) {
  static const std::map<std::string, std::string> kByLanguage = {
      {"cmn", "普通话"},   {"yue", "粤语"},     {"en-us", "美式英语"}, {"en", "英式英语"}, {"ja", "日语"},
      {"ko", "韩语"},      {"fr", "法语"},      {"de", "德语"},       {"es", "西班牙语"}, {"ru", "俄语"},
      {"it", "意大利语"},  {"pt", "葡萄牙语"},  {"vi", "越南语"},     {"th", "泰语"},     {"ar", "阿拉伯语"},
  };
  // The whole code has to match: "en-us" has its own entry, while "en-gb" has none and falls back
  // to espeak-ng's name, with "English_(Great_Britain)" shown as "English (Great Britain)".
  auto found = kByLanguage.find(Lower(language));
  if (found == kByLanguage.end()) {
    std::string name = espeakName;
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
  }
  std::string name = found->second;
  // Voices that share a language code would share a name too, so the identifier supplies the
  // variant.
  std::string lowerId = Lower(identifier);
  if (lowerId.find("pinyin") != std::string::npos) name += "（拼音朗读）";
  else if (lowerId.find("jyutping") != std::string::npos) name += "（粤拼朗读）";
  return name;
}

// A stable number from the voice's identifier (FNV-1a), so that a task keeps
// its voice when voices are added or removed.
int64_t IdOf(const std::string& identifier) {
  // Unsigned 32-bit arithmetic wraps on overflow, which FNV-1a relies on. Changing the type, the
  // constants or the range below would change the ids that tasks refer to.
  uint32_t hash = 2166136261u;
  for (unsigned char c : identifier) {
    hash ^= c;
    hash *= 16777619u;
  }
  // Gives ids from 1000 to 9000999.
  return 1000 + static_cast<int64_t>(hash % 9000000u);
}

// Reads `espeak-ng --voices`: a header line, then "Pty Language Age/Gender
// VoiceName File [Other languages]" per voice. MBROLA voices need a program
// and data that are not installed, so they are left out.
std::vector<Voice> ParseVoiceList(const std::string& listing) {
  std::vector<Voice> voices;
  std::istringstream lines(listing);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string priority, language, gender, name, file;
    // Blank lines and lines with fewer than five fields are skipped. Further languages at the end
    // of a line are ignored.
    if (!(fields >> priority >> language >> gender >> name >> file)) continue;
    if (file.starts_with("mb/")) continue;
    // The file column serves as the identifier, later passed to espeak-ng's -v. The id stays 0 for
    // now, because which voice becomes the default depends on the sorted order.
    voices.push_back(Voice{0, file, language, DisplayName(file, language, name)});
  }
  // Mandarin comes first, then Cantonese, each with the shortest identifier in front: "sit/cmn" (7
  // characters) before "sit/cmn-Latn-pinyin" (19). The rest go by language code, and ties keep
  // espeak-ng's order.
  std::stable_sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
    int rankA = LanguageRank(a.language), rankB = LanguageRank(b.language);
    if (rankA != rankB) return rankA < rankB;
    if (rankA < 2) return a.identifier.size() < b.identifier.size();  // the plain voice before its variants
    return a.language < b.language;
  });
  // The first Mandarin voice takes the default id and later ones get their hash. A hash already
  // taken moves up to the next free number, so two voices hashing to 5000 get 5000 and 5001 in
  // list order; ids are therefore unique within a list.
  std::set<int64_t> taken;
  for (Voice& voice : voices) {
    bool mandarin = LanguageRank(voice.language) == 0 && !taken.contains(kDefaultVoiceId);
    voice.id = mandarin ? kDefaultVoiceId : IdOf(voice.identifier);
    while (taken.contains(voice.id)) ++voice.id;
    taken.insert(voice.id);
  }
  return voices;
}

// Accepts a number or a string that starts with one: 1.5 and "1.5" both give 1.5. A missing key,
// another type or a non-object gives the fallback.
double NumberOr(const Json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (found->is_number()) return found->get<double>();
  if (found->is_string()) {
    // stod throws for text without a number and for values out of range; both count as not set.
    try {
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
  // An unknown word counts as normal pitch rather than as an error.
  auto found = kWords.find(Lower(word));
  return found == kWords.end() ? 1.0 : found->second;
}

std::vector<std::string> SpeakArgs(const SpeakOptions& options, const std::string& textPath,
                                   const std::string& wavPath) {
  double rate = std::clamp(options.rate, 0.5, 2.0);
  double pitch = std::clamp(options.pitch, 0.5, 2.0);
  int volume = std::clamp(options.volume, 0, 200);
  return {"-v", options.voice,
          "-s", std::to_string(std::lround(kNormalWordsPerMinute * rate)),
          "-p", std::to_string(std::clamp<long>(std::lround(kNormalPitch * pitch), 0, 99)),
          "-a", std::to_string(volume),
          "-b", "1",  // the text file is UTF-8
          "-f", textPath,
          "-w", wavPath};
}

// Empty text counts as blank too, since the search then finds nothing.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A file that is removed when the scope ends, whatever way it ends.
struct RemovedOnExit {
  std::string path;
  ~RemovedOnExit() {
    // The error_code form keeps the destructor from throwing. A file that is already gone is no
    // error, which is the normal case for Speak's partial file once it has been renamed.
    std::error_code ignored;
    std::filesystem::remove(base::Utf8Path(path), ignored);
  }
};

// The UUID keeps calls running at the same time from sharing a file. Without a temporary folder
// the current directory is used.
std::string TempPath(const std::string& suffix) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = ".";
  return (folder / ("zentacut-speech-" + util::NewUUID() + suffix)).string();
}

}  // namespace

// Rate and pitch come from the task first, then from the JSON held as a string in voicedeploy;
// volume comes from the task alone. Zero or less means not set and leaves the SpeakOptions
// default. With voicerate 0 in the task and "1.2" in voicedeploy, the rate is 1.2.
SpeakOptions OptionsFromTask(const Json& task, const Voice& voice) {
  SpeakOptions options;
  options.voice = voice.identifier;
  Json deploy;
  if (task.is_object() && task.contains("voicedeploy") && task["voicedeploy"].is_string()) {
    // With exceptions off, bad JSON gives a discarded value. That is not an object, so the lookups
    // below treat it as having no settings.
    deploy = Json::parse(task["voicedeploy"].get<std::string>(), nullptr, false);
  }
  double rate = NumberOr(task, "voicerate", 0);
  if (rate <= 0) rate = NumberOr(deploy, "voicerate", 0);
  if (rate > 0) options.rate = rate;
  double pitch = NumberOr(task, "pitch", 0);
  if (pitch <= 0 && deploy.is_object() && deploy.contains("pitch") && deploy["pitch"].is_string()) {
    pitch = PitchOfWord(deploy["pitch"].get<std::string>());
  }
  if (pitch > 0) options.pitch = pitch;
  double volume = NumberOr(task, "volume", 0);
  if (volume > 0) options.volume = static_cast<int>(std::lround(volume));
  return options;
}

// Runs the program anew on each call, so newly added voices show up. The not-installed error
// passes through as it is; other failures get a prefix.
base::Result<std::vector<Voice>> ListVoices() {
  std::string output;
  base::Status status = RunEspeak({"--voices"}, std::stop_token(), output);
  if (!status && status.error().message == kNotInstalled) return std::unexpected(status.error());
  if (!status) return base::Fail("读取音色列表失败: {}", status.error().message);
  return ParseVoiceList(output);
}

// An unknown id gives the first voice instead of an error, so a task whose voice has gone can
// still be spoken. For a list from ListVoices that is a Mandarin voice if there is one.
base::Result<Voice> FindVoice(const std::vector<Voice>& voices, int64_t id) {
  if (voices.empty()) return base::Fail("本机没有可用的音色");
  for (const Voice& voice : voices) {
    if (voice.id == id) return voice;
  }
  return voices.front();
}

// Hands the text over in a file only the user can read, so it does not appear on the command line,
// and has espeak-ng write to a partial file that takes the target's name only on success.
base::Status Speak(const std::string& text, const SpeakOptions& options, const std::string& wavPath,
                   std::stop_token stop) {
  if (IsBlank(text)) return base::Fail("朗读的文字为空");
  RemovedOnExit textFile{TempPath(".txt")};
  if (base::Status written = util::WriteFileWithMode(textFile.path, text, 0600); !written) {
    return base::Fail("语音合成失败: {}", written.error().message);
  }
  // Written beside the target and renamed into place, so a stop or a failure
  // never leaves half a file under the target's name.
  RemovedOnExit partial{wavPath + ".part"};
  std::string output;
  base::Status status = RunEspeak(SpeakArgs(options, textFile.path, partial.path), stop, output);
  if (!status) {
    const std::string& cause = status.error().message;
    // These two go back unwrapped, so a caller can still tell them from a failed synthesis.
    if (cause == kNotInstalled || cause == kCanceled) return status;
    // The first line the program printed usually says the most; if it printed nothing, the
    // runner's own message is used.
    std::string detail = output.empty() ? cause : output.substr(0, output.find('\n'));
    return base::Fail("语音合成失败: {}", detail);
  }
  std::error_code error;
  std::filesystem::rename(base::Utf8Path(partial.path), base::Utf8Path(wavPath), error);
  if (error) return base::Fail("语音合成失败: {}", error.message());
  return {};
}

// The bytes are in memory before the temporary WAV is removed at the end of the scope.
base::Result<std::string> SpeakWav(const std::string& text, const SpeakOptions& options, std::stop_token stop) {
  RemovedOnExit wav{TempPath(".wav")};
  if (base::Status spoken = Speak(text, options, wav.path, stop); !spoken) return std::unexpected(spoken.error());
  base::Result<std::string> bytes = util::ReadFile(wav.path);
  if (!bytes) return base::Fail("语音合成失败: {}", bytes.error().message);
  return bytes;
}

// Picks a sentence the voice can pronounce; only the Mandarin one includes the voice's name.
std::string DemoText(const Voice& voice) {
  switch (LanguageRank(voice.language)) {
    case 0:
      return "你好，欢迎使用本地语音。这是" + voice.name + "的试听。";
    case 1:
      return "你好，欢迎使用本地语音。";
    default:
      break;
  }
  if (Lower(voice.language).starts_with("en")) return "Hello, this is a local voice for your narration.";
  // Every voice reads numbers in its own language.
  return "1, 2, 3, 4, 5.";
}

// Sets nothing but the voice, so the sample plays at default rate, pitch and volume.
base::Status MakeDemo(const Voice& voice, const std::string& wavPath, std::stop_token stop) {
  SpeakOptions options;
  options.voice = voice.identifier;
  return Speak(DemoText(voice), options, wavPath, stop);
}

}  // namespace localservice::speech
