// Highlight summaries: the JSON text the shot editor's highlight window
// decodes, by rules or by the chat endpoint.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "service/writers/chat.h"
#include "common/base/text.h"
#include "service/writers/shots.h"
#include "service/writers/text.h"
#include "service/writers/writers.h"
#include "common/util/format.h"

namespace localservice::writers {

namespace {

using Json = nlohmann::json;

// Both writers file their entries under these names; the time sort and the reading of the chat
// answer walk this list.
constexpr const char* kLists[] = {"highlight", "pain", "romance", "twist"};
constexpr size_t kPerList = 5;

// "MM:SS.mmm" with as many minutes as needed.
std::string MinutesText(double seconds) {
  // Rounding to whole milliseconds comes before the split, so a carry reaches the minutes: 59.9996
  // s becomes 60000 ms and prints "01:00.000". Negative times print as zero.
  int64_t millis = std::llround(std::max(seconds, 0.0) * 1000);
  return fmt::format("{:02}:{:02}.{:03}", millis / 60000, millis / 1000 % 60, millis % 1000);
}

Json Entry(double start, double end, const std::string& description) {
  return {{"start", MinutesText(start)}, {"end", MinutesText(end)}, {"description", description}};
}

// A stretch of the film with the facts the rules judge it by. The highlight pass sets `used`, and
// the pain pass reads it to avoid offering the same stretch twice.
struct Window {
  double start = 0;
  double end = 0;
  double loudness = -90;
  int cuts = 0;
  std::string dialogue;  // the first line heard in it
  bool used = false;
};

// Cuts the film into equal windows of a sixth of its length, held between 2 and 10 seconds: 30 s
// gives six windows of 5 s, 600 s gives sixty of 10 s. The result is in time order, which the
// twist pass relies on.
std::vector<Window> Windows(const analysis::Analysis& analysis) {
  double size = std::clamp(analysis.duration / 6, 2.0, 10.0);
  std::vector<Window> windows;
  // A tail of half a second or less gets no window: at 60.4 s the last one ends at 60, while at 61
  // s a seventh window of 1 s is added.
  for (double start = 0; start < analysis.duration - 0.5; start += size) {
    Window window;
    window.start = start;
    window.end = std::min(analysis.duration, start + size);
    window.loudness = MeanLoudness(analysis, window.start, window.end);
    window.cuts = static_cast<int>(std::count_if(analysis.cuts.begin(), analysis.cuts.end(), [&](double cut) {
      // The range is half-open, so a cut exactly on a border counts only in the later window.
      return cut >= window.start && cut < window.end;
    }));
    for (const analysis::DialogueLine& line : analysis.lines) {
      // Any overlap counts, so a line spoken across a border can be quoted for both windows.
      if (line.end > window.start && line.start < window.end) {
        window.dialogue = Fit(line.text, 30);
        break;
      }
    }
    windows.push_back(window);
  }
  return windows;
}

std::string Quote(const std::string& dialogue) { return dialogue.empty() ? "" : "，台词：“" + dialogue + "”"; }

std::string Decibels(double level) { return util::FormatFixed(level, 0); }

}  // namespace

// Three passes fill the lists from the same windows; the highlight pass must run before the pain
// pass, which skips what it took.
base::Result<std::string> SummaryByRules(const analysis::Analysis& analysis) {
  // Written as a negation so that a NaN duration is refused too.
  if (!(analysis.duration > 0)) return base::Fail("素材尚未分析，无法提取高光");
  std::vector<Window> windows = Windows(analysis);
  Json summary = {{"highlight", Json::array()}, {"pain", Json::array()}, {"romance", Json::array()},
                  {"twist", Json::array()}};
  // Without loudness data only cuts can make a highlight, and the twist pass is skipped.
  bool sound = !analysis.loudness.empty();

  // Highlights: the loudest windows with the most cuts, above the film's middle.
  std::vector<size_t> order(windows.size());
  // Indices are sorted instead of the windows, because the twist pass compares neighbours in time.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Loudness gives 0 at -90 dB and 1 at 0 dB; cuts add up to 1, reached at five. A window at -45
  // dB with two cuts scores 0.5 + 0.4 = 0.9 and beats a cutless one at -18 dB with 0.8.
  auto score = [&](const Window& w) { return (w.loudness + 90) / 90 + std::min(1.0, w.cuts / 5.0); };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return score(windows[a]) > score(windows[b]); });
  // A third of the windows plus one, at most five: six windows allow three highlights, twelve
  // allow five.
  size_t wanted = std::min(kPerList, windows.size() / 3 + 1);
  for (size_t i = 0; i < order.size() && summary["highlight"].size() < wanted; ++i) {
    Window& w = windows[order[i]];
    // A window without cuts must reach -40 dB to qualify. Skipping it uses up no place, so the
    // next in rank gets its chance.
    if (w.cuts == 0 && (!sound || w.loudness < -40)) continue;
    w.used = true;
    std::string why = sound ? fmt::format("声音激烈（平均 {} dB）", Decibels(w.loudness)) : std::string("画面变化频繁");
    if (w.cuts > 0) why += fmt::format("，{} 秒内切换 {} 次镜头", util::FormatFixed(w.end - w.start, 0), w.cuts);
    summary["highlight"].push_back(Entry(w.start, w.end, why + Quote(w.dialogue)));
  }

  // Twists: the sound rises sharply from one window to the next; the entry
  // spans the change itself, a few seconds either side.
  std::vector<std::pair<double, size_t>> rises;
  // Starts at the second window, since the first has nothing before it to rise from.
  for (size_t i = 1; sound && i < windows.size(); ++i) {
    double rise = windows[i].loudness - windows[i - 1].loudness;
    if (rise >= 10) rises.emplace_back(rise, i);
  }
  // Sorting through reverse iterators puts the largest rise first; of equal rises the later window
  // leads.
  std::sort(rises.rbegin(), rises.rend());
  for (size_t i = 0; i < rises.size() && i < 3; ++i) {
    const Window& w = windows[rises[i].second];
    // The range is placed around the border between the two windows and clipped to the film: a
    // rise at 20 s gives 17 to 25, one at 2 s gives 0 to 7.
    summary["twist"].push_back(Entry(std::max(0.0, w.start - 3), std::min(analysis.duration, w.start + 5),
                                     fmt::format("声音陡然增强 {} dB，剧情可能出现转折", Decibels(rises[i].first)) +
                                         Quote(w.dialogue)));
  }

  // Pain points: quiet, slow windows in which someone speaks.
  std::vector<size_t> quiet;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!windows[i].used && !windows[i].dialogue.empty() && windows[i].cuts <= 1) quiet.push_back(i);
  }
  // Softest first. No loudness limit applies here, so "quiet" is relative to the other candidates.
  std::sort(quiet.begin(), quiet.end(), [&](size_t a, size_t b) { return windows[a].loudness < windows[b].loudness; });
  for (size_t i = 0; i < quiet.size() && i < 3; ++i) {
    const Window& w = windows[quiet[i]];
    summary["pain"].push_back(Entry(w.start, w.end, "节奏放缓，人物情绪酝酿" + Quote(w.dialogue)));
  }

  // Each list in time order, as a reader expects.
  for (const char* name : kLists) {
    // The passes filled their lists by rank, not by time. "romance" is empty here, so sorting it
    // changes nothing.
    std::sort(summary[name].begin(), summary[name].end(),
              [](const Json& a, const Json& b) { return a["start"].get<std::string>() < b["start"].get<std::string>(); });
  }
  return summary.dump();
}

// Builds one prompt from the dialogue, the cuts and the user's wish, then rebuilds the answer
// entry by entry, so that only known lists and checked fields reach the result.
base::Result<std::string> SummaryByChat(const analysis::Analysis& analysis, const std::string& describe,
                                        const ChatEndpoint& endpoint, std::stop_token stop) {
  if (!(analysis.duration > 0)) return base::Fail("素材尚未分析，无法提取高光");
  std::string prompt = fmt::format(
      "视频总时长：{} 秒。\n", util::FormatFixed(analysis.duration, 1));
  prompt += "台词（开始–结束 秒）：\n";
  size_t used = 0;
  for (const analysis::DialogueLine& line : analysis.lines) {
    std::string entry = fmt::format("[{}–{}] {}\n", util::FormatFixed(line.start, 1), util::FormatFixed(line.end, 1),
                                    line.text);
    // The limit counts UTF-8 bytes, where a Chinese character usually takes three. The line that
    // would pass 6000 is left out whole, together with all lines after it.
    if ((used += entry.size()) > 6000) break;
    prompt += entry;
  }
  prompt += "镜头切换时刻（秒）：";
  for (size_t i = 0; i < analysis.cuts.size() && i < 300; ++i) prompt += util::FormatFixed(analysis.cuts[i], 1) + " ";
  prompt += fmt::format("\n关注点：{}\n", describe.empty() ? "无" : describe);
  // Doubled braces are fmt's escape for literal ones; a single brace in the JSON sample would be
  // read as a placeholder.
  prompt += fmt::format(
      "\n请找出这部影片的剧情高光：highlight（精彩高光）、pain（虐心片段）、romance（感情戏）、twist（反转）。"
      "每类最多 {} 条，时间（秒）在 0 到 {} 之间。只输出 JSON，格式为："
      "{{\"highlight\": [{{\"start\": 12.5, \"end\": 20.0, \"description\": \"描述\"}}], \"pain\": [], \"romance\": [], "
      "\"twist\": []}}",
      kPerList, util::FormatFixed(analysis.duration, 1));
  base::Result<std::string> content =
      AskChat(endpoint, "你是一名资深影视剪辑师。你只输出 JSON，不输出任何其他文字。", prompt, stop);
  if (!content) return std::unexpected(content.error());
  base::Result<Json> json = JsonInContent(*content);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return base::Fail("文案模型的回答无法解析: 没有高光列表");

  Json summary = Json::object();
  size_t total = 0;
  for (const char* name : kLists) {
    summary[name] = Json::array();
    // A list that is missing or not an array stays empty and is no error in itself.
    if (!json->contains(name) || !(*json)[name].is_array()) continue;
    const Json& list = (*json)[name];
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& item = list[i];
      // One bad entry fails the whole summary. The message names the list and counts entries from
      // 1.
      auto invalid = [&](const std::string& why) {
        return base::Fail("文案模型给出的高光无效: {} 第 {} 条{}", name, i + 1, why);
      };
      if (!item.is_object()) return invalid("不是对象");
      // `contains` must come first, because reading a missing key from a const JSON object with []
      // is undefined.
      std::optional<double> start = item.contains("start") ? ReadTime(item["start"]) : std::nullopt;
      std::optional<double> end = item.contains("end") ? ReadTime(item["end"]) : std::nullopt;
      if (!start || !end) return invalid("缺少开始或结束时间");
      // Half a second of overshoot is accepted and clipped below: in a 60 s film, -0.3 to 60.4 is
      // kept as 0 to 60. An end at or before the start is refused.
      if (*start < -0.5 || *end > analysis.duration + 0.5 || *end <= *start) {
        return invalid(fmt::format("的时间 {}–{} 秒不在视频范围（0–{} 秒）内", util::FormatFixed(*start, 1),
                                   util::FormatFixed(*end, 1), util::FormatFixed(analysis.duration, 1)));
      }
      std::string description;
      // The first key with text left after trimming wins, so a blank "picture" falls through to
      // "description".
      for (const char* key : {"picture", "description", "text"}) {
        if (description.empty() && item.contains(key) && item[key].is_string()) description = base::Trim(item[key].get<std::string>());
      }
      if (description.empty()) return invalid("缺少描述");
      summary[name].push_back(Entry(std::max(0.0, *start), std::min(analysis.duration, *end), description));
      ++total;
    }
  }
  // Single lists may be empty, but not all four together.
  if (total == 0) return base::Fail("文案模型没有给出任何高光片段");
  return summary.dump();
}

}  // namespace localservice::writers
