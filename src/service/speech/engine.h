#pragma once
// What the speech engines share: the engine of each system (espeak-ng on
// Linux, Windows' own speech on Windows) implements ListVoices and Speak of
// speech.h with these.

#include <string>
#include <vector>

#include "service/speech/speech.h"

namespace localservice::speech {



// 0 for Mandarin, 1 for Cantonese, 2 for every other voice.
int LanguageRank(const std::string& language);

// The Chinese name of a language a Chinese user looks for first ("普通话",
// "美式英语", …), or "" for the others.
std::string LanguageName(const std::string& language);

// Sorts voices Mandarin first, then Cantonese, then the rest by language,
// and gives each its stable id (the first Mandarin voice kDefaultVoiceId).
void OrderVoices(std::vector<Voice>& voices);

bool IsBlank(const std::string& text);

// A new file name in the system's temporary folder.
std::string TempPath(const std::string& suffix);

}  // namespace localservice::speech
