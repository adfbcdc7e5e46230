/*
 * Builds the text of the PowerShell scripts; nothing is run here. Each function fills a fmt
 * template, so doubled braces come out as single ones, and paths, names and messages go through
 * PowerShellLiteral first. The scripts report back through their exit status and printed text,
 * which the callers inspect, so a changed message or exit code here can change what a caller
 * decides.
 */
#include "common/platform/windows/scripts.h"

#include <fmt/format.h>

#include "common/platform/windows/powershell.h"

namespace platform::windows {
namespace {

// Carries its own single quotes because it is inserted as it stands, without PowerShellLiteral.
// The registration writes to this key and the query reads it, so both must use the same one.
constexpr const char* kFontKey = "'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts'";

// Declarations of the two system calls that make running programs see a new
// font at once.
constexpr const char* kFontCalls = R"(Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public static class ZentacutFontCalls {
  [DllImport("gdi32.dll", CharSet = CharSet.Unicode)]
  public static extern int AddFontResource(string path);
  [DllImport("user32.dll")]
  public static extern IntPtr SendMessage(IntPtr window, uint message, IntPtr wParam, IntPtr lParam);
}
'@
function Add-ZentacutFont([string]$path) {
  [void][ZentacutFontCalls]::AddFontResource($path)
  [void][ZentacutFontCalls]::SendMessage([IntPtr]0xffff, 0x001D, [IntPtr]::Zero, [IntPtr]::Zero)
  Write-Output ('字体已安装: ' + $path)
}
)";

}  // namespace

std::string ShortcutScript(const std::string& shortcutPath, const std::string& programPath,
                           const std::string& workingDir) {
  // CreateShortcut only makes the object; the file is written by Save. With 'Stop', a failure in
  // any step ends the script with a nonzero exit status, which CreateDesktopShortcut checks.
  return fmt::format(
      "$ErrorActionPreference = 'Stop'\n"
      "$shortcut = (New-Object -ComObject WScript.Shell).CreateShortcut({})\n"
      "$shortcut.TargetPath = {}\n"
      "$shortcut.WorkingDirectory = {}\n"
      "$shortcut.Save()\n",
      PowerShellLiteral(shortcutPath), PowerShellLiteral(programPath), PowerShellLiteral(workingDir));
}

std::string AppxScript(const std::string& packagePath) {
  // -ForceApplicationShutdown closes running programs of the package that would otherwise block
  // its installation.
  return fmt::format("Add-AppxPackage -Path {} -ForceApplicationShutdown\n", PowerShellLiteral(packagePath));
}

// The job writes a value named after the font family, with the bare file name as data: for
// C:\Windows\Fonts\Foo.ttf and family Foo, "Foo (TrueType)" holds "Foo.ttf". If the family cannot
// be read, the file name serves as the value name too. Exit status 0 means registered or out of
// time after 10 s, and 1 means failed. InstallFontToSystem looks for certain words in the output,
// so the messages are part of the contract.
std::string FontRegistrationScript(const std::string& localPath, const std::string& systemPath) {
  // kFontCalls goes inside the script block because a job runs in its own process and does not see
  // functions defined outside. Its placeholder is not indented, and the closing '@ of its
  // here-string must stay at the start of a line. The job's last output is the boolean that
  // decides success; the booleans are filtered out of what is printed.
  return fmt::format(
      "$register = {{\n"
      "{}"
      "  try {{\n"
      "    $local = {}\n"
      "    $system = {}\n"
      "    $file = [System.IO.Path]::GetFileName($system)\n"
      "    $name = $null\n"
      "    try {{\n"
      "      Add-Type -AssemblyName System.Drawing\n"
      "      $fonts = New-Object System.Drawing.Text.PrivateFontCollection\n"
      "      $fonts.AddFontFile($local)\n"
      "      $name = $fonts.Families[0].Name + ' (TrueType)'\n"
      "    }} catch {{ }}\n"
      "    if (-not $name) {{ $name = $file }}\n"
      "    New-ItemProperty -Path {} -Name $name -Value $file -PropertyType String -Force -ErrorAction Stop | "
      "Out-Null\n"
      "    Add-ZentacutFont $system\n"
      "    Write-Output '字体安装成功'\n"
      "    return $true\n"
      "  }} catch {{\n"
      "    Write-Output ('字体系统注册失败: ' + $_)\n"
      "    return $false\n"
      "  }}\n"
      "}}\n"
      "$job = Start-Job -ScriptBlock $register\n"
      "if (-not (Wait-Job $job -Timeout 10)) {{\n"
      "  Stop-Job $job\n"
      "  Write-Output '字体安装超时，但文件已复制到字体目录'\n"
      "  exit 0\n"
      "}}\n"
      "$result = @(Receive-Job $job)\n"
      "Remove-Job $job\n"
      "$result | Where-Object {{ $_ -isnot [bool] }} | ForEach-Object {{ Write-Output $_ }}\n"
      "if ($result.Count -gt 0 -and $result[-1] -eq $true) {{\n"
      "  Write-Output '字体注册成功完成'\n"
      "  exit 0\n"
      "}}\n"
      "Write-Output ('字体注册失败: ' + ($result -join ' '))\n"
      "exit 1\n",
      kFontCalls, PowerShellLiteral(localPath), PowerShellLiteral(systemPath), kFontKey);
}

// Looks for the names as parts of a longer text, since a value name usually holds more than the
// file's base name: "Foo" matches "Foo (TrueType)". -like ignores case. Properties starting with
// PS are skipped because PowerShell adds such entries, like PSPath, to each result. Errors print
// "False" and exit 0, so the caller sees a font that is not installed rather than a failed run.
std::string FontQueryScript(const std::string& baseName, const std::string& fileName) {
  // The names are matched as text: wildcard characters in them ([, ], *, ?)
  // are escaped, so a file called "Font[1].ttf" is found, not a pattern error.
  return fmt::format(
      "try {{\n"
      "  $base = [WildcardPattern]::Escape({})\n"
      "  $name = [WildcardPattern]::Escape({})\n"
      "  $values = Get-ItemProperty -Path {} -ErrorAction SilentlyContinue\n"
      "  if ($values) {{\n"
      "    foreach ($value in $values.PSObject.Properties) {{\n"
      "      if ($value.Name -like 'PS*') {{ continue }}\n"
      "      if ($value.Name -like ('*' + $base + '*') -or [string]$value.Value -like ('*' + $name + '*')) {{\n"
      "        Write-Output 'True'\n"
      "        exit 0\n"
      "      }}\n"
      "    }}\n"
      "  }}\n"
      "  Write-Output 'False'\n"
      "  exit 0\n"
      "}} catch {{\n"
      "  Write-Output 'False'\n"
      "  exit 0\n"
      "}}\n",
      PowerShellLiteral(baseName), PowerShellLiteral(fileName), kFontKey);
}

// The template has two empty text elements: Item(0) takes the title and Item(1) the message, so a
// title such as "a < b" shows as written. The arguments at the end must keep the order title,
// message, appId.
std::string ToastScript(const std::string& appId, const std::string& title, const std::string& message) {
  // The texts go in as text nodes, never as markup, so no escaping of XML
  // is needed and none can be got wrong.
  return fmt::format(
      "$ErrorActionPreference = 'Stop'\n"
      "[void][Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, "
      "ContentType = WindowsRuntime]\n"
      "[void][Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = WindowsRuntime]\n"
      "$xml = New-Object Windows.Data.Xml.Dom.XmlDocument\n"
      "$xml.LoadXml('<toast><visual><binding template=\"ToastGeneric\"><text/><text/></binding></visual></toast>')\n"
      "$texts = $xml.GetElementsByTagName('text')\n"
      "[void]$texts.Item(0).AppendChild($xml.CreateTextNode({}))\n"
      "[void]$texts.Item(1).AppendChild($xml.CreateTextNode({}))\n"
      "$toast = [Windows.UI.Notifications.ToastNotification]::new($xml)\n"
      "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier({}).Show($toast)\n",
      PowerShellLiteral(title), PowerShellLiteral(message), PowerShellLiteral(appId));
}

}  // namespace platform::windows
