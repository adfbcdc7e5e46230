#pragma once
// Exporting a task as an editor draft: the draft is built from the kept
// segments, saved in the output folder and copied, with the subtitle
// script, into the editor's folder.

#include <string>
#include <vector>

#include "common/base/result.h"
#include "app/narrate/draft.h"
#include "app/types/records.h"

namespace narrate {

// Builds, saves and copies the draft; gives the saved path in the output
// folder. `style` may be null (no subtitle style); `script` is the subtitle
// script's path or empty. Only building and saving can fail; a failed copy
// into the editor is logged.
base::Result<std::string> ExportJianYingDraft(const types::ClipNarrate& bundle,
                                              const std::vector<types::NarrateSegment>& segments,
                                              const types::Subtitle* style, const std::string& script);

// Builds the draft, probing the source's duration. When the script exists it
// is also copied into the editor's "subtitle" folder; that copy fails
// silently.
base::Result<JianYingDraft> createJianYingDraft(const types::ClipNarrate& bundle,
                                                const std::vector<types::NarrateSegment>& segments,
                                                const types::Subtitle* style, const std::string& script);

// Writes "jianying_draft_<task id>.xml" in the "jianying" folder of the
// output folder and gives its path.
base::Result<std::string> saveDraftToFile(const JianYingDraft& draft, int64_t taskID);

// Copies the saved draft into the editor's "draft" folder.
base::Status importToJianYing(const std::string& path);

// The editor's folder: the first existing of the known install places, else
// the one under LOCALAPPDATA (which the copies then create), or, where
// LOCALAPPDATA is not set, the one in the user's data folder. Always absolute
// when no install place exists.
std::string findJianYingPath();

}  // namespace narrate
