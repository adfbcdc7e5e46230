/*
 * Chooses the finished video's file name and claims it on disk in the same step. The material's
 * label is cut to a stem, stripped of unusable characters and tried as a name; an empty stem leads
 * to a random name instead. The claim rests on exclusive creation, so the file system decides
 * between two tasks wanting one name.
 */
#include "app/narrate/output_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/util/paths.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/util/uuid.h"

namespace narrate {

namespace {

// The last "/"-separated part, trailing "/" dropped first; "/" alone stays "/".
std::string LastPart(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

enum class Reserved { kCreated, kTaken, kFailed };

// Creates `path`; with `exclusive`, only when no file of that name exists.
Reserved Create(const std::string& path, bool exclusive, int& error) {
  // O_EXCL makes the existence test and the creation one step, leaving no gap for another task.
  // Without it, O_TRUNC empties a file already there.
  int flags = O_WRONLY | O_CREAT | base::sys::kOpenFlags | (exclusive ? O_EXCL : O_TRUNC);
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    error = errno;
    return exclusive && errno == EEXIST ? Reserved::kTaken : Reserved::kFailed;
  }
  close(fd);
  return Reserved::kCreated;
}

}  // namespace

std::string RemarksStem(const std::string& remarks) {
  std::string part = LastPart(remarks);
  // The last of the three characters decides: "a/clip.v2.mp4" gives "clip.v2", while in
  // "v1.0\clip" the backslash comes last and the part stays whole.
  std::size_t dot = part.find_last_of("./\\");
  if (dot == std::string::npos || part[dot] != '.') return part;
  return part.substr(0, dot);
}

std::string PlainStem(const std::string& stem) {
  std::string plain;
  for (char c : stem) {
    // Plain char may be signed; without the cast, bytes of UTF-8 text above 0x7f could be negative
    // and be dropped as control characters.
    auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) continue;
    plain += c;
  }
  if (plain == "." || plain == "..") return "";
  return plain;
}

base::Result<std::string> GenerateOutputFileName(const types::ClipNarrate& bundle) {
  auto folder = util::GetOutputDir(util::kOutputDir, "", "");
  if (!folder) return base::Fail(folder.error());

  std::string remarks = bundle.Task.Video ? bundle.Task.Video->Remarks : std::string();
  std::string stem = remarks.empty() ? std::string() : PlainStem(RemarksStem(remarks));
  int error = 0;
  if (stem.empty()) {
    // A fresh UUID is never taken; should it ever be, the next one is tried.
    for (;;) {
      std::string name = util::NewUUID() + ".mp4";
      Reserved reserved = Create(*folder + "/" + name, true, error);
      if (reserved == Reserved::kCreated) return name;
      if (reserved == Reserved::kFailed) return base::Fail(base::PathError("open", *folder + "/" + name, error));
    }
  }
  std::string name = stem + ".mp4";
  Reserved reserved = Create(*folder + "/" + name, true, error);
  if (reserved == Reserved::kTaken) {
    // The task ID sets this name apart from other tasks' files, so it is opened without
    // exclusivity: stem "trip" and task 7 give "trip_7.mp4".
    name = fmt::format("{}_{}.mp4", stem, bundle.Task.ID);
    reserved = Create(*folder + "/" + name, false, error);
  }
  if (reserved == Reserved::kFailed) return base::Fail(base::PathError("open", *folder + "/" + name, error));
  return name;
}

}  // namespace narrate
