#pragma once
// The description of one FFmpeg run: the executable, the inputs, a fixed set
// of optional settings and the output. Getcommand turns it into the argument
// list in a fixed order; Run and RunWithContext start the tool.
//
// Optional settings are std::optional: an absent setting is not emitted, a
// present one is emitted even when its value is zero or empty. A record is
// built fresh for each run and never reused.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace ffmpeg {

struct Ffmpeg {
  std::string Path;  // the executable; not part of Getcommand's list
  std::vector<std::string> Inputs;
  // Options of one input alone (by its index in Inputs), written right
  // before its "-i": "-ss" and "-t" there read a range of that input only.
  std::map<size_t, std::vector<std::string>> InputOptions;
  std::optional<std::string> SS;  // start position, already formatted
  std::optional<double> T;        // output duration limit in seconds
  std::optional<std::vector<std::string>> Maps;
  std::optional<std::string> CV;
  std::optional<std::string> Bv;
  std::optional<std::string> Ba;
  std::optional<std::string> Preset;
  std::optional<std::string> CA;
  std::optional<int64_t> Qa;  // no setter
  std::optional<int64_t> Qv;
  std::optional<int64_t> Crf;
  std::optional<int64_t> Vframes;
  std::optional<std::string> Acodec;  // no setter
  std::optional<int64_t> Ar;
  std::optional<int64_t> Ac;
  std::optional<int64_t> R;
  std::optional<std::string> C;         // no setter
  std::optional<int64_t> StreamLoop;    // no setter
  std::optional<int64_t> Safe;          // no setter
  std::optional<std::vector<std::string>> Filters;
  std::optional<std::string> FilterA;
  bool Shortest = false;
  bool An = false;
  std::optional<int64_t> Threads;  // no setter
  std::string Output;
  std::optional<std::string> Format;
  std::optional<std::string> ConcatFile;
  std::optional<std::map<std::string, std::string>> Options;
  std::optional<std::string> AvoidNegative;

  Ffmpeg& AddInput(const std::string& path);
  Ffmpeg& AddInput(const std::string& path, std::vector<std::string> options);
  Ffmpeg& AddSS(const std::string& start);
  Ffmpeg& AddT(double seconds);
  Ffmpeg& AddMap(const std::string& selector);
  Ffmpeg& AddCV(const std::string& name);
  Ffmpeg& AddBv(const std::string& rate);
  Ffmpeg& AddBa(const std::string& rate);
  Ffmpeg& AddPreset(const std::string& name);
  Ffmpeg& AddCA(const std::string& name);
  Ffmpeg& AddQv(int64_t n);
  Ffmpeg& AddCrf(int64_t n);
  Ffmpeg& AddVframes(int64_t n);
  Ffmpeg& AddAr(int64_t hz);
  Ffmpeg& AddAc(int64_t n);
  Ffmpeg& AddR(int64_t fps);
  Ffmpeg& AddFilter(const std::string& chain);
  Ffmpeg& AddFilterA(const std::string& filter);
  Ffmpeg& AddShortest();
  Ffmpeg& AddAn();
  Ffmpeg& AddFormat(const std::string& name);
  Ffmpeg& AddConcatFile(const std::string& path);
  Ffmpeg& AddAvoidNegative(const std::string& mode);
  // A further output option and its value, such as "-qp", "0".
  Ffmpeg& AddOption(const std::string& key, const std::string& value);
  Ffmpeg& AddOutput(const std::string& path);

  // The argument list, without the executable.
  std::vector<std::string> Getcommand() const;

  // Runs the tool and waits for it. On failure the tool's combined output is
  // logged as one entry and the process error is returned ("exit status 1").
  base::Status Run() const;

  // Like Run; when `stop` fires before the tool ends, the tool is killed and
  // the error is "context canceled".
  base::Status RunWithContext(std::stop_token stop) const;

  // Like RunWithContext, with FFmpeg's progress reports on: `onTime` gets the
  // seconds of output written so far, a few times a second, on the thread
  // that runs the tool. Only the tool's own messages are logged on failure.
  base::Status RunWithProgress(std::stop_token stop, const std::function<void(double)>& onTime) const;
};

// A record whose Path is the FFmpeg executable and nothing else is set.
Ffmpeg NewFfmpeg();

}  // namespace ffmpeg
