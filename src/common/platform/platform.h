#pragma once
// What the application needs from the operating system. The Linux
// implementation lives in platform/linux/. The Windows contract is written
// beside each function so that a Windows port can implement the same thing.
//
// No function here starts a process through a shell string: programs get
// argument vectors, so nothing in a path is ever read as a command.
//
// On Windows the PowerShell scripts below go to powershell as
// -EncodedCommand (never through command-line quoting) and print UTF-8, so
// their Chinese texts read back whatever the console's code page.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace platform {

// The user's home folder; none when it cannot be found.
//   Linux: HOME when it is set and not empty.
//   Windows: USERPROFILE when it is set and not empty.
std::optional<std::string> HomeDir();

// Why HomeDir() found no folder, for error texts.
//   Linux: "$HOME is not defined".  Windows: "%userprofile% is not defined".
std::string HomeDirMissingText();

// The folder where the user's programs keep their data; none when neither
// it nor the home folder can be found.
//   Linux: XDG_DATA_HOME when it is an absolute path, otherwise the home
//     folder's ".local/share".
//   Windows: LOCALAPPDATA when it is set and not empty.
std::optional<std::string> UserDataDir();

// Shows the containing folder of `path` with the item selected; returns once
// the file manager has been asked, without waiting for it.
//   Linux: the freedesktop D-Bus call org.freedesktop.FileManager1.ShowItems
//     with the file's URI; when no file manager answers it, xdg-open of the
//     containing folder, started and not waited for.
//   Windows: start "explorer" with the two arguments "/select," and the path;
//     not waited for (Explorer's exit status means nothing).
base::Status RevealInFileManager(const std::string& path);

// Opens `path` with the program the desktop associates with it; not waited for.
//   Linux: xdg-open with the absolute path as its one argument, so that nothing
//     in the path can read as an option.
//   Windows: the shell's "open" verb (ShellExecuteExW) on the absolute path,
//     which is what "cmd /c start" ends in; cmd itself would expand %NAME%
//     in a file name.
base::Status OpenWithDefaultProgram(const std::string& path);

// Opens a web address (http or https only; anything else is refused) in
// the default browser; not waited for.
//   Linux: xdg-open with the address as its one argument.
//   Windows: the shell's "open" verb (ShellExecuteExW) on the address.
base::Status OpenWebAddress(const std::string& url);

// A desktop notification with a title and a message; no icon, actions or sound.
//   Linux: libnotify, with appId as the application name.
//   Windows: a toast notification under the application id appId.
base::Status ShowNotification(const std::string& appId, const std::string& title, const std::string& message);

// Where the desktop shortcut called `name` lies: the home folder, then
// "Desktop", then name plus the platform's shortcut suffix (".desktop" on
// Linux, ".lnk" on Windows). None when the home folder cannot be found.
std::optional<std::string> DesktopShortcutPath(const std::string& name);

// Creates (or replaces) the desktop shortcut `name` that starts programPath
// in workingDir.
//   Linux: a desktop entry file (Type=Application, Name, Exec with the program
//     path quoted by the desktop entry rules, Path=workingDir), mode 0755.
//   Windows: run "powershell" with the two arguments "-Command" and a script
//     that creates a WScript.Shell object, calls CreateShortcut with the
//     shortcut path, sets TargetPath to programPath and WorkingDirectory to
//     workingDir, and calls Save(). Every path goes into the script as a
//     single-quoted literal with each ' doubled (''), so no variable or
//     sub-expression in a path takes effect. PowerShell runs without a window
//     and is waited for; failing to start it or a non-zero exit is the error.
base::Status CreateDesktopShortcut(const std::string& name, const std::string& programPath,
                                   const std::string& workingDir);

// The full path of the running program.
//   Linux: /proc/self/exe.  Windows: GetModuleFileNameW.
base::Result<std::string> ExecutablePath();

// The ending of program files: "" on Linux, ".exe" on Windows.
std::string ExecutableSuffix();

// Loads the shared module at `path`, which then stays loaded for the life of
// the process, and gives the address of its function `name`. Errors:
// "cannot load <path>: <reason>".
//   Linux: dlopen with every symbol resolved at once (so a module that does
//     not fit the program fails here, not later), then dlsym.
//   Windows: LoadLibraryW and GetProcAddress.
base::Result<void*> LoadModuleFunction(const std::string& path, const std::string& name);

// How RunProgram treats a run.
struct RunOptions {
  // Standard error joins standard output in the kept output; otherwise it
  // is discarded.
  bool keepErrors = true;
  // Killed with its process group once this much time has passed; no limit
  // when unset.
  std::optional<std::chrono::milliseconds> limit;
  // Killed with its process group as soon as this token fires.
  std::stop_token stop;
  // When set, also gets each piece of output as it arrives, so that a long
  // run can be followed; called on one thread of the run at a time.
  std::function<void(std::string_view)> onOutput;
  // False for a run whose output is a stream too long to hold (decoded
  // pictures): it then reaches onOutput alone and the outcome's is empty.
  bool keepOutput = true;
};

// How a run ended. Exactly one of exitCode, signal, timedOut and stopped is
// set; output holds what the program wrote in every case.
struct RunOutcome {
  std::optional<int> exitCode;  // the program exited with this status
  std::optional<int> signal;    // a signal from elsewhere ended it
  bool timedOut = false;        // killed because the limit passed
  bool stopped = false;         // killed because the stop token fired
  std::string output;
};

// Runs argv[0] (looked up on PATH when it has no slash) with the rest of
// argv as its arguments, standard input on the null device and a process
// group of its own, keeps what it writes and waits for it. Failing to start
// ("exec: "name": reason") is the error; everything after that is told by
// the outcome.
//   Windows: CreateProcessW with CREATE_NO_WINDOW and a quoted command line
//     built from the vector, one inheritable pipe handed to the child as both
//     output handles (NUL for standard error when it is not kept), the child
//     placed in a job object that TerminateJobObject ends at the limit or on
//     a stop.
base::Result<RunOutcome> RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// Starts argv[0] (looked up on PATH when it has no slash) with the given
// arguments and returns at once. The caller never waits for it; the child is
// reaped in the background so no zombie is left behind.
//   Windows: CreateProcessW with a quoted command line, DETACHED_PROCESS, and
//     both handles closed at once.
base::Status SpawnDetached(const std::vector<std::string>& argv);

// Starts `program` (looked up on PATH) without arguments and with its output
// discarded, and answers whether it exited with status 0. Used to learn
// whether a GPU vendor tool works on this machine. A program still running
// after 10 seconds is killed and counts as not working (some of these tools
// monitor until stopped).
//   Windows: CreateProcessW with CREATE_NO_WINDOW and standard handles on NUL,
//     waited for with the same limit (TerminateProcess when it is exceeded).
bool ProgramExitsCleanly(const std::string& program);

// Whether this system can install the HEVC codec package (an app package
// bundle): success, or the error that tells the user what to do instead.
//   Linux: always the error; the bundle is for Windows, and the page plays
//     HEVC once the GStreamer libav plugins are installed.
//   Windows: always success.
base::Status AppxPackageSupport();

// Installs the app package at `packagePath` (absolute, known to exist).
//   Linux: the error of AppxPackageSupport().
//   Windows: run "powershell" with the two arguments "-Command" and
//     "Add-AppxPackage -Path '<path>' -ForceApplicationShutdown", the path as
//     a single-quoted literal with each ' doubled (''), so nothing in it is
//     expanded or ends the string. The console window is not hidden; the run
//     is waited for with standard output and error collected as one text.
//     Exit code 0 is success. Otherwise, output containing "0x80073D06" (this
//     or a newer version is installed) or "DeploymentError" fails with
//     "HEVC高清解码器已安装或已安装更新版本，无需重复安装"; anything else fails
//     with "安装失败: %v, 输出: %s" (the run error, the output).
base::Status InstallAppxPackage(const std::string& packagePath);

// The folder that fonts are installed into so that every program finds them.
//   Linux: $XDG_DATA_HOME/fonts when XDG_DATA_HOME is an absolute path,
//     otherwise the home folder's ".local/share/fonts"; an error when neither
//     can be found.
//   Windows: the folder "Fonts" in the folder that WINDIR names.
base::Result<std::string> SystemFontDir();

// Installs the font file at localPath as systemPath (a file in
// SystemFontDir(), named by a bare file name).
//   Both: copy the file there (created or truncated, flushed). A permission
//     error fails with "权限不足，无法将字体复制到系统目录，请以管理员身份运行程序或手动安装字体: %v";
//     any other copy error with "复制字体文件失败: %v". After the copy, logs
//     "字体文件已成功复制到系统字体目录:" with the path.
//   Linux: the folder is made when missing (0755); then "fc-cache" with the
//     arguments "-f" and the folder refreshes the font cache, killed after
//     15 s. Exit 0, the time limit, or a failure while the copied file exists
//     (logged, the file is picked up at the next cache refresh) count as
//     success; otherwise "注册字体到系统失败: %v, 输出: %s".
//   Windows: run "powershell" with "-ExecutionPolicy", "Bypass", "-Command"
//     and the registration script below, without a window, killed after 15 s,
//     standard output and error kept together as one text. Exit 0 is success.
//     Otherwise, in this order: output holding "Access is denied" or "权限不足"
//     fails with "安装字体需要管理员权限: %v, 错误信息: %s" (run error,
//     output); the 15 s limit or output holding "超时" logs
//     "字体注册超时，但文件已复制到系统目录，视为安装成功" and succeeds; a
//     missing systemPath fails with "注册字体到系统失败: %v, 输出: %s";
//     otherwise logs "字体文件已在系统目录中，视为安装成功，忽略注册错误:" with
//     the error and succeeds.
//     The registration script:
//       1. Add-Type declares AddFontResource (gdi32.dll) and SendMessage
//          (user32.dll), and a routine that calls AddFontResource(path), sends
//          WM_FONTCHANGE (0x001D) to HWND_BROADCAST (0xffff) with both
//          parameters 0 and prints "字体已安装: " and the path.
//       2. A script block that loads localPath into a
//          System.Drawing.Text.PrivateFontCollection and takes the name of its
//          first family plus " (TrueType)" as the value name (the base name
//          of systemPath when that fails); writes that value, data the base
//          name of systemPath, under
//          HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts with
//          New-ItemProperty -PropertyType String -Force -ErrorAction Stop;
//          calls the routine with systemPath; prints "字体安装成功" and
//          returns $true, or on any error prints "字体系统注册失败: " and the
//          error and returns $false.
//       3. Start-Job runs the block; Wait-Job -Timeout 10.
//       4. Unfinished: Stop-Job, print "字体安装超时，但文件已复制到字体目录",
//          exit 0.
//       5. Finished: Receive-Job, Remove-Job; $true prints "字体注册成功完成"
//          and exits 0; otherwise prints "字体注册失败: " and the result and
//          exits 1.
//     Every value goes into the script as a single-quoted literal with each '
//     doubled (''), so nothing in a path is expanded or ends the string.
base::Status InstallFontToSystem(const std::string& localPath, const std::string& systemPath);

// Whether the font file `name` (a bare file name with its extension) is
// installed: its file lies in SystemFontDir(), or an installed font's family
// name contains the name without its extension, or an installed font's file
// name contains `name` (both case-insensitive). When the check cannot run,
// logs "检测字体安装状态失败:" with the error and answers false.
//   Linux: the families and files that "fc-list" reports
//     (--format "%{family}\t%{file}\n").
//   Windows: run "powershell" with "-ExecutionPolicy", "Bypass", "-NoProfile",
//     "-Command" and a script, without a window, both outputs kept. The script
//     reads every value of the font registry key above (a missing key is no
//     error), skips value names matching "PS*", and on the first value whose
//     name is -like '*<base name>*' or whose data is -like '*<name>*' prints
//     "True" and exits 0; after the loop, or on any exception, prints "False"
//     and exits 0. Both values are single-quoted literals as above. The answer
//     is true exactly when the trimmed output is "True".
bool IsFontInstalledInSystem(const std::string& name);

}  // namespace platform
