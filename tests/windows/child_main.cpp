// The program that the runner tests start. Its first argument says what to
// do; the rest is read by the C runtime's own command-line rules, which is
// what every real child (FFmpeg among them) goes by.
//   (none)           exit 0
//   args A B ...     write each argument followed by a NUL, exit 0
//   exit N           write "out" to standard output, "err" to standard error, exit N
//   sleep            sleep until killed
//   tree             start "sleep" as a child of its own, write its process id, sleep
//   write PATH       create the file PATH (named in UTF-8 on the line), exit 0

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

int StartSleeper() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
  STARTUPINFOW info{sizeof info};
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &info, &started)) return 3;
  std::printf("%lu", static_cast<unsigned long>(started.dwProcessId));
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 0;
  const std::wstring mode = argv[1];
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) {
      std::string text = Utf8(argv[i]);
      std::fwrite(text.data(), 1, text.size() + 1, stdout);
    }
    return 0;
  }
  if (mode == L"exit" && argc == 3) {
    std::fputs("out", stdout);
    std::fflush(stdout);
    std::fputs("err", stderr);
    return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  }
  if (mode == L"sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"tree") return StartSleeper();
  if (mode == L"write" && argc == 3) {
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    CloseHandle(file);
    return 0;
  }
  return 2;
}
