// Reading subtitle files (SubRip, WebVTT, Advanced SubStation) into dialogue
// lines, and bringing their bytes to UTF-8 first.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "service/analysis/analysis.h"
#include "common/base/text.h"
#include "service/analysis/encoding.h"

namespace localservice::analysis {

namespace {

// Returns views into `text`, which must outlive them. Both \n and \r\n end a line, and a final
// line break adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "h:m:s", "m:s" or "s", the seconds with a fraction after "." or ",".
std::optional<double> ParseTime(std::string_view text) {
  text = base::Trim(text);
  if (text.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  while (true) {
    size_t colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (parts.size() > 3) return std::nullopt;
  double total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part(parts[i]);
    bool last = i + 1 == parts.size();
    if (last) std::replace(part.begin(), part.end(), ',', '.');
    // from_chars would also take a minus sign, an exponent or "inf", so only digits pass, with a
    // point allowed in the last part.
    if (part.empty() || part.find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos) {
      return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    // Each part is worth sixty times the one to its right: "01:02:03,500" goes 1, 62, 3723.5.
    total = total * 60 + value;
  }
  return total;
}

// Drops markup: <i>, <font ...>, <v Name>, <00:01.000> and {\an8}-style
// override blocks; a drawing block ({\p1}) hides the text until {\p0}.
// Line breaks (real ones and the \N, \n of SubStation) become one blank.
std::string CleanText(std::string_view raw) {
  std::string text;
  bool drawing = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      size_t close = raw.find('>', i);
      // Without a closing '>' the sign is ordinary text, so "I <3 you" stays whole.
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    if (c == '{') {
      size_t close = raw.find('}', i);
      if (close != std::string_view::npos) {
        std::string_view block = raw.substr(i, close - i);
        size_t p = block.find("\\p");
        // The digit tells \p1 and \p0 from other overrides such as \pos, which by themselves leave
        // the drawing state alone.
        if (p != std::string_view::npos && p + 2 < block.size() && std::isdigit(static_cast<unsigned char>(block[p + 2]))) {
          drawing = block[p + 2] != '0';
        }
        i = close;
        continue;
      }
    }
    // Comes after the block test, since {\p0} has to be seen while the text is still hidden.
    if (drawing) continue;
    if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'N' || raw[i + 1] == 'n' || raw[i + 1] == 'h')) {
      text += ' ';
      ++i;
      continue;
    }
    text += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  // Entities are decoded only after the tags are gone, so an escaped "&lt;" becomes a visible sign
  // and cannot open a tag.
  static const std::tuple<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&quot;", "\""}, {"&#39;", "'"}};
  for (const auto& [entity, plain] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size())) {
      text.replace(at, entity.size(), plain);
    }
  }
  // One blank between words, none at the ends.
  std::string collapsed;
  for (char c : text) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// SubRip and WebVTT share their cue layout: an optional identifier line, a
// timing line "start --> end [settings]", text lines up to a blank line.
std::vector<DialogueLine> ParseCues(std::string_view text) {
  std::vector<std::string_view> lines = SplitLines(text);
  std::vector<DialogueLine> cues;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t arrow = lines[i].find("-->");
    // Whatever stands before a timing line (numbers, identifiers, the WEBVTT header) has no arrow
    // and is passed over.
    if (arrow == std::string_view::npos) continue;
    std::string_view after = base::Trim(lines[i].substr(arrow + 3));
    std::optional<double> start = ParseTime(lines[i].substr(0, arrow));
    // `after` is trimmed first, so the first blank or tab ends the time and cuts off WebVTT
    // settings such as "align:start".
    std::optional<double> end = ParseTime(after.substr(0, after.find_first_of(" \t")));
    std::string body;
    size_t j = i + 1;
    for (; j < lines.size() && !base::Trim(lines[j]).empty(); ++j) {
      // A file without blank lines between cues: the next cue's number.
      if (j + 1 < lines.size() && IsDigits(base::Trim(lines[j])) && lines[j + 1].find("-->") != std::string_view::npos) break;
      if (lines[j].find("-->") != std::string_view::npos) break;
      if (!body.empty()) body += '\n';
      body += lines[j];
    }
    if (start && end) cues.push_back(DialogueLine{*start, *end, CleanText(body)});
    // The loop's ++i then lands on line j, which ended the text; when that is a timing line, it is
    // read as the next cue.
    i = j - 1;
  }
  return cues;
}

// Advanced SubStation: the [Events] section's "Format:" line names the
// fields of each "Dialogue:" line; Text is the last and may hold commas.
std::vector<DialogueLine> ParseAss(std::string_view text) {
  // The usual field order, used when [Events] has no "Format:" line of its own before the
  // dialogue.
  std::vector<std::string> fields = {"layer", "start", "end", "style", "name",
                                     "marginl", "marginr", "marginv", "effect", "text"};
  bool inEvents = false;
  std::vector<DialogueLine> cues;
  auto lower = [](std::string_view value) {
    std::string out(base::Trim(value));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  for (std::string_view line : SplitLines(text)) {
    std::string_view trimmed = base::Trim(line);
    if (trimmed.starts_with("[")) {
      // Any other section heading ends the events, so a "Format:" line among the styles is not
      // taken for theirs.
      inEvents = lower(trimmed) == "[events]";
      continue;
    }
    if (!inEvents) continue;
    if (trimmed.starts_with("Format:")) {
      fields.clear();
      std::string_view rest = trimmed.substr(7);
      while (true) {
        size_t comma = rest.find(',');
        fields.push_back(lower(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      continue;
    }
    if (!trimmed.starts_with("Dialogue:")) continue;
    std::string_view rest = trimmed.substr(9);
    std::optional<double> start, end;
    std::string body;
    for (size_t f = 0; f < fields.size(); ++f) {
      bool last = f + 1 == fields.size();
      // The last field takes the rest of the line, commas included: with the default fields,
      // "0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hi, you" gives 1 to 2.5 seconds and "Hi, you".
      size_t comma = last ? std::string_view::npos : rest.find(',');
      std::string_view value = rest.substr(0, comma);
      if (fields[f] == "start") start = ParseTime(value);
      if (fields[f] == "end") end = ParseTime(value);
      if (fields[f] == "text") body = std::string(value);
      // With Text last, a line that runs out of commas never reaches it; ParseSubtitles removes
      // the cue with the empty body.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (start && end) cues.push_back(DialogueLine{*start, *end, CleanText(body)});
  }
  return cues;
}

// Tests the pattern of lead and continuation bytes. GBK text seldom fits it: "中" is D6 D0 there,
// where D6 announces one continuation byte and D0 is not one.
bool IsUtf8(std::string_view bytes) {
  constexpr size_t kBad = 9;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : kBad;
    // E4 announces two more bytes; with only one left, 2 <= 2 refuses the cut-off character.
    if (extra == kBad || bytes.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

// Goes by the ending alone, in upper or lower case, and takes an unknown ending as SubRip.
SubtitleFormat FormatOfPath(std::string_view path) {
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.ends_with(".ass") || lower.ends_with(".ssa")) return SubtitleFormat::kAss;
  if (lower.ends_with(".vtt")) return SubtitleFormat::kVtt;
  return SubtitleFormat::kSrt;
}

std::vector<DialogueLine> ParseSubtitles(std::string_view text, SubtitleFormat format) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // SubRip and WebVTT take the same path; both parsers may return empty or unordered cues, which
  // the steps below put right.
  std::vector<DialogueLine> cues = format == SubtitleFormat::kAss ? ParseAss(text) : ParseCues(text);
  std::erase_if(cues, [](const DialogueLine& line) { return line.text.empty() || !(line.end > line.start); });
  std::stable_sort(cues.begin(), cues.end(),
                   [](const DialogueLine& a, const DialogueLine& b) { return a.start < b.start; });
  // SubStation files often repeat a line for an effect layer.
  auto same = [](const DialogueLine& a, const DialogueLine& b) {
    return a.start == b.start && a.end == b.end && a.text == b.text;
  };
  // unique compares neighbours only, so it has to follow the sort; the sort is stable, so lines
  // with one start keep the file's order.
  cues.erase(std::unique(cues.begin(), cues.end(), same), cues.end());
  return cues;
}

base::Result<std::string> SubtitleTextToUtf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::optional<std::string> converted;
  // The order of the tests matters: the bytes FF and FE never occur in UTF-8, so a byte order mark
  // settles UTF-16 first, and its two bytes are cut off to keep them out of the text. GB18030
  // comes last, for unmarked bytes that do not pass as UTF-8.
  if (bytes.starts_with("\xFF\xFE")) converted = ToUtf8(bytes.substr(2), Encoding::kUtf16Le);
  else if (bytes.starts_with("\xFE\xFF")) converted = ToUtf8(bytes.substr(2), Encoding::kUtf16Be);
  else if (IsUtf8(bytes)) return std::string(bytes);
  else converted = ToUtf8(bytes, Encoding::kGb18030);
  if (!converted) return base::Fail("字幕文件的编码无法识别（支持 UTF-8、UTF-16 和 GBK）");
  return *converted;
}

}  // namespace localservice::analysis
