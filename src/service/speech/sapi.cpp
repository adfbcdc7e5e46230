// Speech on Windows: the system's own speech engine (SAPI 5, through COM),
// with the voices installed on this machine; Chinese Windows brings Chinese
// ones. Nothing is started as a program.

#include <windows.h>
#include <sapi.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <wrl/client.h>

#include "common/base/path.h"
#include "service/speech/engine.h"
#include "common/platform/windows/utf16.h"
#include "common/util/removed_on_exit.h"

namespace localservice::speech {

namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* kNoEngine = "本机的语音合成服务不可用";
constexpr const wchar_t* kVoicesCategory = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";
// The format that ISpStream::BindToFile takes a WAVEFORMATEX for.
constexpr GUID kWaveFormatEx = {0xC31ADBAE, 0x527F, 0x4ff5, {0xA2, 0x30, 0xF6, 0x2B, 0xB6, 0x1F, 0xF7, 0x0C}};
// How often a running speech looks at its stop token.
constexpr DWORD kStopCheckMs = 100;

// COM for the calling thread, for as long as the scope lasts.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // RPC_E_CHANGED_MODE: the thread has COM already, in another model.
  bool Ready() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

std::string Narrow(const wchar_t* text) { return text ? platform::windows::Narrow(text) : std::string(); }

// A string value of a token (or of its "Attributes" key when `attribute`).
std::string TokenValue(ISpObjectToken* token, const wchar_t* name, bool attribute) {
  ComPtr<ISpDataKey> key;
  if (attribute) {
    if (FAILED(token->OpenKey(L"Attributes", &key))) return "";
  } else {
    key = token;
  }
  wchar_t* value = nullptr;
  if (FAILED(key->GetStringValue(name, &value))) return "";
  std::string text = Narrow(value);
  CoTaskMemFree(value);
  return text;
}

// SAPI names languages by Windows language ids in hexadecimal ("804", or a
// list such as "804;409"); the first one decides.
std::string LanguageOfId(const std::string& ids) {
  static const std::map<unsigned long, std::string> kLanguages = {
      {0x804, "cmn"}, {0x404, "cmn"}, {0xC04, "yue"}, {0x409, "en-us"}, {0x809, "en"}, {0x411, "ja"},
      {0x412, "ko"},  {0x40C, "fr"},  {0x407, "de"},  {0xC0A, "es"},    {0x419, "ru"}, {0x410, "it"},
      {0x416, "pt"},  {0x42A, "vi"},  {0x41E, "th"},  {0x401, "ar"},
  };
  unsigned long id = std::strtoul(ids.c_str(), nullptr, 16);
  auto found = kLanguages.find(id);
  return found == kLanguages.end() ? "x-" + ids.substr(0, ids.find(';')) : found->second;
}

Voice VoiceOf(ISpObjectToken* token) {
  wchar_t* id = nullptr;
  Voice voice;
  if (SUCCEEDED(token->GetId(&id))) {
    voice.identifier = Narrow(id);
    CoTaskMemFree(id);
  }
  voice.language = LanguageOfId(TokenValue(token, L"Language", true));
  std::string name = TokenValue(token, L"Name", true);
  if (name.empty()) name = TokenValue(token, nullptr, false);
  if (name.empty()) name = voice.identifier.substr(voice.identifier.rfind('\\') + 1);
  std::string language = LanguageName(voice.language);
  voice.name = language.empty() ? name : language + "（" + name + "）";
  return voice;
}

// Text as SAPI's XML: the pitch as a mark, the text escaped.
std::wstring SpokenXml(const std::string& text, double pitch) {
  // -10..10 spans about an octave each way.
  long middle = std::clamp<long>(std::lround(10 * std::log2(std::clamp(pitch, 0.5, 2.0))), -10, 10);
  std::wstring escaped;
  for (wchar_t c : platform::windows::Widen(text).value_or(L"")) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      default: escaped += c;
    }
  }
  return L"<pitch absmiddle=\"" + std::to_wstring(middle) + L"\">" + escaped + L"</pitch>";
}

// A WAV file of 16-bit mono at 22.05 kHz that the voice speaks into.
base::Result<ComPtr<ISpStream>> WaveFile(const std::string& path) {
  ComPtr<ISpStream> stream;
  if (FAILED(CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&stream)))) {
    return base::Fail("{}", kNoEngine);
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 22050;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  auto wide = platform::windows::Widen(path);
  if (!wide) return base::Fail("语音合成失败: {}", wide.error().message);
  if (FAILED(stream->BindToFile(wide->c_str(), SPFM_CREATE_ALWAYS, &kWaveFormatEx, &format, 0))) {
    return base::Fail("语音合成失败: 无法写入 {}", path);
  }
  return stream;
}

// Speaks into the bound stream until done or stopped.
base::Status SpeakInto(ISpVoice* voice, const std::wstring& xml, std::stop_token stop) {
  if (FAILED(voice->Speak(xml.c_str(), SPF_ASYNC | SPF_IS_XML | SPF_PURGEBEFORESPEAK, nullptr))) {
    return base::Fail("语音合成失败: 朗读未能开始");
  }
  while (voice->WaitUntilDone(kStopCheckMs) == S_FALSE) {
    if (stop.stop_requested()) {
      voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
      return base::Fail(base::Canceled());
    }
  }
  return {};
}

}  // namespace

base::Result<std::vector<Voice>> ListVoices() {
  ComScope com;
  ComPtr<ISpObjectTokenCategory> category;
  ComPtr<IEnumSpObjectTokens> tokens;
  if (!com.Ready() ||
      FAILED(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&category))) ||
      FAILED(category->SetId(kVoicesCategory, FALSE)) || FAILED(category->EnumTokens(nullptr, nullptr, &tokens))) {
    return base::Fail("{}", kNoEngine);
  }
  std::vector<Voice> voices;
  ComPtr<ISpObjectToken> token;
  while (tokens->Next(1, &token, nullptr) == S_OK) {
    voices.push_back(VoiceOf(token.Get()));
    token.Reset();
  }
  OrderVoices(voices);
  return voices;
}

base::Status Speak(const std::string& text, const SpeakOptions& options, const std::string& wavPath,
                   std::stop_token stop) {
  if (IsBlank(text)) return base::Fail("朗读的文字为空");
  ComScope com;
  ComPtr<ISpVoice> voice;
  ComPtr<ISpObjectToken> token;
  auto voiceId = platform::windows::Widen(options.voice);
  if (!com.Ready() || !voiceId ||
      FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&voice))) ||
      FAILED(CoCreateInstance(CLSID_SpObjectToken, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&token))) ||
      FAILED(token->SetId(nullptr, voiceId->c_str(), FALSE)) || FAILED(voice->SetVoice(token.Get()))) {
    return base::Fail("{}", kNoEngine);
  }
  // SAPI's rate runs -10..10, where 10 is about three times as fast.
  double rate = std::clamp(options.rate, 0.5, 2.0);
  voice->SetRate(std::clamp<long>(std::lround(10 * std::log(rate) / std::log(3.0)), -10, 10));
  // SAPI's volume tops out at the voice's normal one.
  voice->SetVolume(static_cast<USHORT>(std::clamp(options.volume, 0, 100)));

  // Written beside the target and renamed into place, so a stop or a failure
  // never leaves half a file under the target's name.
  util::RemovedOnExit partial{wavPath + ".part"};
  auto stream = WaveFile(partial.Path());
  if (!stream) return base::Fail(stream.error());
  voice->SetOutput(stream->Get(), TRUE);
  base::Status spoken = SpeakInto(voice.Get(), SpokenXml(text, options.pitch), stop);
  voice->SetOutput(nullptr, TRUE);
  (*stream)->Close();
  if (!spoken) return spoken;
  std::error_code error;
  std::filesystem::rename(base::Utf8Path(partial.Path()), base::Utf8Path(wavPath), error);
  if (error) return base::Fail("语音合成失败: {}", error.message());
  return {};
}

}  // namespace localservice::speech
