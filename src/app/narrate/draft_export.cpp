/*
 * Turns a narrated task into an editor draft on disk. ExportJianYingDraft drives the steps in
 * order: createJianYingDraft looks up the outside facts and builds the draft, saveDraftToFile
 * encodes it into the output folder, and importToJianYing copies that saved file into the editor.
 * The script copy and the draft copy each ask findJianYingPath for the folder, so nothing is
 * cached between them. A failure while building or saving ends the export, whereas a failed copy
 * into the editor does not.
 */
#include "app/narrate/draft_export.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "common/base/env.h"
#include "common/base/path.h"
#include "app/duration/probe.h"
#include "common/platform/platform.h"
#include "common/util/files.h"
#include "common/util/paths.h"

namespace narrate {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr const char* kEditorFolder = "JianyingPro";

// The editor folder inside the folder an environment variable names; none
// when the variable is unset or empty.
std::optional<std::string> EnvFolder(const char* name) {
  std::optional<std::string> value = base::NonEmptyEnv(name);
  if (!value) return std::nullopt;
  return base::Utf8Text(base::Utf8Path(*value) / kEditorFolder);
}

// Where the copies go when no editor folder exists: the LOCALAPPDATA one,
// else the one in the user's data folder. A relative folder would scatter
// copies into whatever the working folder is, so the last resort is made
// absolute.
std::string DefaultEditorFolder() {
  // The caller has already tried this folder as an existing one; here it is taken without a check,
  // because the copies create it.
  if (auto local = EnvFolder("LOCALAPPDATA")) return *local;
  if (auto data = platform::UserDataDir()) return base::Utf8Text(base::Utf8Path(*data) / kEditorFolder);
  std::error_code ignored;
  return std::filesystem::absolute(kEditorFolder, ignored).string();
}

// Copies the script into the editor's "subtitle" folder with a UTF-8 byte
// order mark in front. Failures are silent: the draft does not depend on it.
void CopyScriptToEditor(const std::string& script) {
  std::string folder = base::Utf8Text(base::Utf8Path(findJianYingPath()) / "subtitle");
  if (!util::MkdirAll(folder, 0755)) return;
  auto content = util::ReadFile(script);
  if (!content) return;
  // The test keeps a script that already starts with the mark from getting a second one.
  std::string text = content->starts_with(kUtf8Mark) ? *content : std::string(kUtf8Mark) + *content;
  std::string target = base::Utf8Text(base::Utf8Path(folder) / base::Utf8Path(LastPathElement(script)));
  if (!util::WriteFileWithMode(target, text, 0644)) return;
  spdlog::info("已复制字幕文件到剪映目录: {}", target);
}

// Resolves a relative path against the working folder, without asking whether the file exists.
// When that fails the result is empty, and the text is handed back as it came.
std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(base::Utf8Path(path), ignored);
  return absolute.empty() ? path : base::Utf8Text(absolute);
}

}  // namespace

// The order of the candidates is the order of preference. An unset variable leaves an empty entry,
// which the loop skips. The folder given back may not exist yet, so callers make their subfolder
// before writing into it.
std::string findJianYingPath() {
  const std::optional<std::string> candidates[] = {"C:/Program Files/JianyingPro", "C:/Program Files (x86)/JianyingPro",
                                                   EnvFolder("LOCALAPPDATA"), EnvFolder("APPDATA")};
  for (const auto& folder : candidates) {
    if (folder && util::CheckFileExists(*folder)) return *folder;
  }
  return DefaultEditorFolder();
}

base::Result<JianYingDraft> createJianYingDraft(const types::ClipNarrate& bundle,
                                                const std::vector<types::NarrateSegment>& segments,
                                                const types::Subtitle* style, const std::string& script) {
  const types::NarrateTask& task = bundle.Task;
  DraftInputs inputs;
  // The inputs only point at the caller's task and segments, so both must outlive the build below.
  inputs.task = &task;
  inputs.segments = &segments;
  inputs.hasStyle = style != nullptr;
  inputs.createTime = static_cast<int64_t>(std::time(nullptr));
  inputs.bgmExists = !task.Bgm.empty() && util::CheckFileExists(task.Bgm);
  // A task without a source path is no error: the duration stays unset and the draft is built
  // without it. With a path, a failed probe ends the export here, before any file is written.
  if (task.Video && !task.Video->Path.empty()) {
    auto seconds = duration::GetVideoDuration(task.Video->Path);
    if (!seconds) return base::Fail("获取视频时长失败: {}", seconds.error().message);
    inputs.sourceDuration = *seconds;
  }
  // A script that is named but does not exist counts as no script, so it reaches neither the draft
  // nor the editor's folder.
  if (!script.empty() && util::CheckFileExists(script)) inputs.script = AbsolutePath(script);

  JianYingDraft draft = BuildJianYingDraft(inputs);
  if (!inputs.script.empty()) CopyScriptToEditor(inputs.script);
  return draft;
}

// The name depends on the task ID alone, so task 42 gets "jianying_draft_42.xml" on every export
// and a repeated export targets the same path.
base::Result<std::string> saveDraftToFile(const JianYingDraft& draft, int64_t taskID) {
  std::string xml = EncodeDraft(draft);
  auto output = util::GetOutputDir(util::kOutputDir, "", "");
  if (!output) return base::Fail(output.error());
  std::string folder = base::Utf8Text(base::Utf8Path(*output) / "jianying");
  if (auto made = util::MkdirAll(folder, 0755); !made) return base::Fail(made.error());
  std::string path = base::Utf8Text(base::Utf8Path(folder) / fmt::format("jianying_draft_{}.xml", taskID));
  if (auto written = util::WriteFileWithMode(path, xml, 0644); !written) return base::Fail(written.error());
  return path;
}

base::Status importToJianYing(const std::string& path) {
  std::string folder = base::Utf8Text(base::Utf8Path(findJianYingPath()) / "draft");
  if (auto made = util::MkdirAll(folder, 0755); !made) return base::Fail(made.error());
  auto content = util::ReadFile(path);
  if (!content) return base::Fail(content.error());
  // The copy keeps the saved file's name, so drafts of different tasks lie side by side in the
  // editor's folder.
  std::string target = base::Utf8Text(base::Utf8Path(folder) / base::Utf8Path(LastPathElement(path)));
  return util::WriteFileWithMode(target, *content, 0644);
}

base::Result<std::string> ExportJianYingDraft(const types::ClipNarrate& bundle,
                                              const std::vector<types::NarrateSegment>& segments,
                                              const types::Subtitle* style, const std::string& script) {
  if (style != nullptr) spdlog::info("正在处理字幕样式: 字体={}, 颜色={}", style->Font, style->Color);
  if (!script.empty()) spdlog::info("使用外部字幕文件: {}", script);

  auto draft = createJianYingDraft(bundle, segments, style, script);
  if (!draft) return base::Fail("创建剪映草稿失败: {}", draft.error().message);
  auto path = saveDraftToFile(*draft, bundle.Task.ID);
  if (!path) return base::Fail("保存剪映草稿失败: {}", path.error().message);
  // By now the draft is safely in the output folder, so a failed copy is a warning and the saved
  // path is still returned.
  if (auto imported = importToJianYing(*path); !imported) {
    spdlog::warn("导入剪映软件失败，但不影响草稿文件生成: {}", imported.error().message);
  }
  return path;
}

}  // namespace narrate
