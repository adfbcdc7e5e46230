/*
 * Collects the settings of one FFmpeg run and turns them into an argument list. The Add methods
 * only store values and return the record, so calls can be chained, and their order matters just
 * for what accumulates: inputs, maps and filter chains. Getcommand reads the record without
 * changing it, and both ways of running call it and pass the list to RunProcess with the
 * executable kept separate. RunWithProgress also puts the progress options in front and feeds the
 * tool's output to a reader.
 */
#include "common/ffmpeg/ffmpeg.h"

#include <spdlog/spdlog.h>

#include "common/ffmpeg/local_input.h"
#include "common/ffmpeg/progress.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "common/util/format.h"

namespace ffmpeg {

Ffmpeg NewFfmpeg() {
  Ffmpeg record;
  record.Path = ToolPath("ffmpeg");
  return record;
}

namespace {

// The list comes into being with its first value, so an absent list means that nothing was added
// and its option is left out.
void Append(std::optional<std::vector<std::string>>& list, const std::string& value) {
  if (!list) list.emplace();
  list->push_back(value);
}

// Tests presence, not content: an empty string still yields the option and an empty argument, and
// in the overload below a 0 is written as "0".
void Emit(std::vector<std::string>& args, const char* option, const std::optional<std::string>& value) {
  if (!value) return;
  args.push_back(option);
  args.push_back(*value);
}

void Emit(std::vector<std::string>& args, const char* option, const std::optional<int64_t>& value) {
  if (!value) return;
  args.push_back(option);
  args.push_back(std::to_string(*value));
}

std::string JoinChains(const std::vector<std::string>& chains) {
  std::string joined;
  for (size_t i = 0; i < chains.size(); ++i) {
    if (i > 0) joined += ';';
    joined += chains[i];
  }
  return joined;
}

}  // namespace

Ffmpeg& Ffmpeg::AddInput(const std::string& path) {
  Inputs.push_back(path);
  return *this;
}
Ffmpeg& Ffmpeg::AddInput(const std::string& path, std::vector<std::string> options) {
  // The size before the push is the index the new input will get, so the options must be stored
  // before AddInput appends the path.
  InputOptions[Inputs.size()] = std::move(options);
  return AddInput(path);
}
Ffmpeg& Ffmpeg::AddSS(const std::string& start) {
  SS = start;
  return *this;
}
Ffmpeg& Ffmpeg::AddT(double seconds) {
  T = seconds;
  return *this;
}
Ffmpeg& Ffmpeg::AddMap(const std::string& selector) {
  // Repeated calls add up, and FFmpeg orders the output's streams by the order of its -map
  // options.
  Append(Maps, selector);
  return *this;
}
Ffmpeg& Ffmpeg::AddCV(const std::string& name) {
  CV = name;
  return *this;
}
Ffmpeg& Ffmpeg::AddBv(const std::string& rate) {
  Bv = rate;
  return *this;
}
Ffmpeg& Ffmpeg::AddBa(const std::string& rate) {
  Ba = rate;
  return *this;
}
Ffmpeg& Ffmpeg::AddPreset(const std::string& name) {
  Preset = name;
  return *this;
}
Ffmpeg& Ffmpeg::AddCA(const std::string& name) {
  CA = name;
  return *this;
}
Ffmpeg& Ffmpeg::AddQv(int64_t n) {
  Qv = n;
  return *this;
}
Ffmpeg& Ffmpeg::AddCrf(int64_t n) {
  Crf = n;
  return *this;
}
Ffmpeg& Ffmpeg::AddVframes(int64_t n) {
  Vframes = n;
  return *this;
}
Ffmpeg& Ffmpeg::AddAr(int64_t hz) {
  Ar = hz;
  return *this;
}
Ffmpeg& Ffmpeg::AddAc(int64_t n) {
  Ac = n;
  return *this;
}
Ffmpeg& Ffmpeg::AddR(int64_t fps) {
  R = fps;
  return *this;
}
Ffmpeg& Ffmpeg::AddFilter(const std::string& chain) {
  Append(Filters, chain);
  return *this;
}
Ffmpeg& Ffmpeg::AddFilterA(const std::string& filter) {
  // A second call replaces the first filter, unlike AddFilter, which gathers chains.
  FilterA = filter;
  return *this;
}
Ffmpeg& Ffmpeg::AddShortest() {
  Shortest = true;
  return *this;
}
Ffmpeg& Ffmpeg::AddAn() {
  An = true;
  return *this;
}
Ffmpeg& Ffmpeg::AddFormat(const std::string& name) {
  Format = name;
  return *this;
}
Ffmpeg& Ffmpeg::AddConcatFile(const std::string& path) {
  ConcatFile = path;
  return *this;
}
Ffmpeg& Ffmpeg::AddAvoidNegative(const std::string& mode) {
  AvoidNegative = mode;
  return *this;
}
Ffmpeg& Ffmpeg::AddOption(const std::string& key, const std::string& value) {
  // The map holds one value per key, so adding a key again overwrites it, and the options are
  // later written in key order, not in the order of the calls.
  if (!Options) Options.emplace();
  (*Options)[key] = value;
  return *this;
}
Ffmpeg& Ffmpeg::AddOutput(const std::string& path) {
  Output = path;
  return *this;
}

// The order matters: options bind to the file that follows them, so the seek
// and the concat list come before every input and the rest before the output.
std::vector<std::string> Ffmpeg::Getcommand() const {
  std::vector<std::string> args;
  // As an input option it seeks only in the first file that follows: the concat list if there is
  // one, otherwise Inputs[0].
  Emit(args, "-ss", SS);
  // The list takes FFmpeg's input number 0, so Inputs[0] becomes input 1 in map selectors and
  // filter labels. "-safe 0" is needed because the demuxer otherwise refuses absolute paths.
  if (ConcatFile) args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", *ConcatFile});
  for (size_t i = 0; i < Inputs.size(); ++i) {
    const std::string& input = Inputs[i];
    if (auto options = InputOptions.find(i); options != InputOptions.end()) {
      // These go directly before their own "-i"; any later and they would bind to the next input.
      args.insert(args.end(), options->second.begin(), options->second.end());
    }
    // A local input, and any playlist or list inside it, may open local files only.
    if (input.starts_with(kLocalInputPrefix)) args.insert(args.end(), {"-protocol_whitelist", "file"});
    args.insert(args.end(), {"-i", input});
  }
  // Placed after the last input, "-t" limits the output's length instead of how much of an input
  // is read.
  if (T) args.insert(args.end(), {"-t", util::FormatFixed(*T, 3)});
  Emit(args, "-c:v", CV);
  Emit(args, "-preset", Preset);
  Emit(args, "-c:a", CA);
  Emit(args, "-q:a", Qa);
  Emit(args, "-acodec", Acodec);
  Emit(args, "-ar", Ar);
  Emit(args, "-ac", Ac);
  Emit(args, "-q:v", Qv);
  Emit(args, "-b:v", Bv);
  Emit(args, "-b:a", Ba);
  Emit(args, "-r", R);
  Emit(args, "-c", C);
  Emit(args, "-crf", Crf);
  Emit(args, "-safe", Safe);
  Emit(args, "-vframes", Vframes);
  // The chains share one graph, joined by ";", so a label made in one can be used in another: two
  // chains "a" and "b" become "a;b".
  if (Filters) args.insert(args.end(), {"-filter_complex", JoinChains(*Filters)});
  Emit(args, "-filter:a", FilterA);
  if (Maps) {
    for (const std::string& map : *Maps) args.insert(args.end(), {"-map", map});
  }
  Emit(args, "-stream_loop", StreamLoop);
  if (Shortest) args.push_back("-shortest");
  if (An) args.push_back("-an");
  Emit(args, "-threads", Threads);
  // After the inputs, "-f" names the container of the output, unlike the "-f concat" above.
  Emit(args, "-f", Format);
  Emit(args, "-avoid_negative_ts", AvoidNegative);
  if (Options) {
    for (const auto& [key, value] : *Options) args.insert(args.end(), {key, value});
  }
  // The output comes last so that the settings before it apply to it; "-y" overwrites an existing
  // file instead of asking.
  args.insert(args.end(), {"-y", Output});
  return args;
}

// A default stop token has no stop state and can never fire, so this run ends only with the tool.
base::Status Ffmpeg::Run() const { return RunWithContext(std::stop_token()); }

base::Status Ffmpeg::RunWithContext(std::stop_token stop) const {
  std::string output;
  base::Status status = RunProcess(Path, Getcommand(), Capture::kCombined, stop, output);
  if (!status) spdlog::error("{}", output);
  return status;
}

base::Status Ffmpeg::RunWithProgress(std::stop_token stop, const std::function<void(double)>& onTime) const {
  std::vector<std::string> args(std::begin(kProgressOptions), std::end(kProgressOptions));
  std::vector<std::string> command = Getcommand();
  // The progress options lead the list, ahead of the first input, and the rest of the command
  // keeps its order.
  args.insert(args.end(), command.begin(), command.end());
  // The callback below holds this reader by reference, so it must outlive the run.
  ProgressReader reader(onTime);
  std::string output;
  base::Status status = RunProcess(Path, args, Capture::kCombined, stop, output,
                                   [&reader](std::string_view piece) { reader.Feed(piece); });
  // Logs what the reader kept as messages, so that progress reports do not bury the reason for the
  // failure.
  if (!status) spdlog::error("{}", reader.Messages());
  return status;
}

}  // namespace ffmpeg
