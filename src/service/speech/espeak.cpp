// Speech on Linux: the espeak-ng program, started with an argument vector.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/base/path.h"
#include "common/base/text.h"
#include "common/ffmpeg/runner.h"
#include "service/speech/engine.h"
#include "common/util/files.h"
#include "common/util/removed_on_exit.h"

namespace localservice::speech {

namespace {

constexpr const char* kProgram = "espeak-ng";
constexpr const char* kNotInstalled = "本机未安装 espeak-ng 语音合成程序";
constexpr int kNormalWordsPerMinute = 175;  // espeak-ng's own default
constexpr int kNormalPitch = 50;            // espeak-ng's own default, on 0–99

// Runs espeak-ng; a program that cannot be started means it is not installed.
base::Status RunEspeak(const std::vector<std::string>& args, std::stop_token stop, std::string& output) {
  base::Status status = ffmpeg::RunProcess(kProgram, args, ffmpeg::Capture::kCombined, stop, output);
  if (!status && status.error().kind == base::ErrorKind::kCannotStart) {
    return base::Fail(base::ErrorKind::kCannotStart, "{}", kNotInstalled);
  }
  return status;
}

// The Chinese name of the voice's language, marked for the romanised
// voices; espeak-ng's own name for the other languages.
std::string DisplayName(const std::string& identifier, const std::string& language, const std::string& espeakName) {
  std::string name = LanguageName(language);
  if (name.empty()) {
    name = espeakName;
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
  }
  std::string lowerId = base::Lower(identifier);
  if (lowerId.find("pinyin") != std::string::npos) name += "（拼音朗读）";
  else if (lowerId.find("jyutping") != std::string::npos) name += "（粤拼朗读）";
  return name;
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
    if (!(fields >> priority >> language >> gender >> name >> file)) continue;
    if (file.starts_with("mb/")) continue;
    voices.push_back(Voice{0, file, language, DisplayName(file, language, name)});
  }
  OrderVoices(voices);
  return voices;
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

}  // namespace

base::Result<std::vector<Voice>> ListVoices() {
  std::string output;
  base::Status status = RunEspeak({"--voices"}, std::stop_token(), output);
  if (!status && status.error().kind == base::ErrorKind::kCannotStart) return std::unexpected(status.error());
  if (!status) return base::Fail("读取音色列表失败: {}", status.error().message);
  return ParseVoiceList(output);
}

base::Status Speak(const std::string& text, const SpeakOptions& options, const std::string& wavPath,
                   std::stop_token stop) {
  if (IsBlank(text)) return base::Fail("朗读的文字为空");
  util::RemovedOnExit textFile{TempPath(".txt")};
  if (base::Status written = util::WriteFileWithMode(textFile.Path(), text, 0600); !written) {
    return base::Fail("语音合成失败: {}", written.error().message);
  }
  // Written beside the target and renamed into place, so a stop or a failure
  // never leaves half a file under the target's name.
  util::RemovedOnExit partial{wavPath + ".part"};
  std::string output;
  base::Status status = RunEspeak(SpeakArgs(options, textFile.Path(), partial.Path()), stop, output);
  if (!status) {
    const base::Error& cause = status.error();
    if (cause.kind == base::ErrorKind::kCannotStart || base::IsCanceled(cause)) return status;
    std::string detail = output.empty() ? cause.message : output.substr(0, output.find('\n'));
    return base::Fail("语音合成失败: {}", detail);
  }
  std::error_code error;
  std::filesystem::rename(base::Utf8Path(partial.Path()), base::Utf8Path(wavPath), error);
  if (error) return base::Fail("语音合成失败: {}", error.message());
  return {};
}

}  // namespace localservice::speech
