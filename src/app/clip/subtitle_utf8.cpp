#include "app/clip/subtitle_utf8.h"

namespace clip {

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The allowed range of the second byte depends on the lead byte; this is what
// rules out overlong forms, surrogates and code points above U+10FFFF.
struct LeadRule {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

LeadRule RuleFor(unsigned char lead) {
  if (InRange(lead, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (InRange(lead, 0xE1, 0xEF)) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (InRange(lead, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
  return {0, 0, 0};  // a continuation byte, C0, C1 or F5..FF: never a lead
}

}  // namespace

Character DecodeCharacter(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, text.substr(pos, 1)};

  const Character invalid{kReplacementChar, text.substr(pos, 1)};
  const LeadRule rule = RuleFor(lead);
  if (rule.length == 0 || pos + rule.length > text.size()) return invalid;

  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (!InRange(second, rule.secondLow, rule.secondHigh)) return invalid;

  char32_t code = lead & (0xFF >> (rule.length + 1));
  code = (code << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < rule.length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if (!InRange(next, 0x80, 0xBF)) return invalid;
    code = (code << 6) | (next & 0x3F);
  }
  return {code, text.substr(pos, rule.length)};
}

std::vector<Character> DecodeCharacters(std::string_view text) {
  std::vector<Character> characters;
  for (std::size_t pos = 0; pos < text.size();) {
    characters.push_back(DecodeCharacter(text, pos));
    pos += characters.back().bytes.size();
  }
  return characters;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Character c = DecodeCharacter(text, pos);
    // A well-formed U+FFFD takes three bytes; a one-byte U+FFFD is a bad byte.
    if (c.code == kReplacementChar && c.bytes.size() == 1) return false;
    pos += c.bytes.size();
  }
  return true;
}

}  // namespace clip
