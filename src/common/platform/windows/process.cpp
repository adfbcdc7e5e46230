/*
 * Starts child processes with tight control over what they inherit and how they end. StartChild
 * quotes the arguments, fills the startup data, limits inheritance through an InheritList when
 * standard handles are given, and on request creates the child suspended, puts it in a
 * kill-on-close job and only then lets it run. Windows failures come back as SystemError values,
 * and the handles sit in UniqueHandle, so early returns close them.
 */
#include "common/platform/windows/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "common/platform/windows/command_line.h"
#include "common/platform/windows/syserror.h"

namespace platform::windows {
namespace {

std::string ExecWhat(const std::vector<std::string>& argv) {
  return fmt::format("exec: \"{}\"", argv.empty() ? std::string() : argv[0]);
}

// The attribute list that limits inheritance to the given handles: without
// it a child would also inherit the pipes of runs started at the same time
// on other threads, and those runs would not see their pipes close.
class InheritList {
 public:
  base::Status Init(std::vector<HANDLE> handles) {
    // The attribute list keeps a pointer to this array rather than a copy, so the handles must
    // live as long as the list.
    handles_ = std::move(handles);
    SIZE_T size = 0;
    // Called without a buffer just to learn the size; its failure is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      // Keeps the destructor from deleting a list that was never initialized.
      list_ = nullptr;
      return base::Fail(SystemError("InitializeProcThreadAttributeList", GetLastError()));
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return base::Fail(SystemError("UpdateProcThreadAttribute", GetLastError()));
    }
    return {};
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::vector<HANDLE> Distinct(const ChildStdio& stdio) {
  std::vector<HANDLE> handles;
  for (HANDLE h : {stdio.input, stdio.output, stdio.errors}) {
    // RunProgram passes one pipe as both output and errors when it keeps errors, so input, pipe,
    // pipe becomes input, pipe. Null entries are left out.
    if (h != nullptr && std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  }
  return handles;
}

// A job that ends every process in it when its last handle closes.
base::Result<UniqueHandle> NewJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.ok()) return base::Fail(SystemError("CreateJobObject", GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return base::Fail(SystemError("SetInformationJobObject", GetLastError()));
  }
  return job;
}

}  // namespace

base::Result<Child> StartChild(const std::vector<std::string>& argv, const ChildStdio* stdio, DWORD flags,
                               bool inJob) {
  auto line = QuoteCommandLine(argv);
  if (!line) return base::Fail(base::Error(fmt::format("{}: {}", ExecWhat(argv), line.error().message)));

  STARTUPINFOEXW info{};
  // The size of the extended structure, which goes together with EXTENDED_STARTUPINFO_PRESENT
  // below.
  info.StartupInfo.cb = sizeof info;
  // Declared outside the block because CreateProcessW still reads the list further down.
  InheritList inherit;
  if (stdio != nullptr) {
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = stdio->input;
    info.StartupInfo.hStdOutput = stdio->output;
    info.StartupInfo.hStdError = stdio->errors;
    if (auto made = inherit.Init(Distinct(*stdio)); !made) return base::Fail(made.error());
    info.lpAttributeList = inherit.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  Child child;
  if (inJob) {
    auto job = NewJob();
    if (!job) return base::Fail(job.error());
    child.job = std::move(*job);
    // Suspended until it is in the job, so nothing it starts escapes.
    flags |= CREATE_SUSPENDED;
  }

  PROCESS_INFORMATION started{};
  // CreateProcessW may write to the command line, so it gets the mutable buffer. Handle
  // inheritance is switched on only when stdio is given.
  if (!CreateProcessW(nullptr, line->data(), nullptr, nullptr, stdio != nullptr,
                      flags | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &info.StartupInfo, &started)) {
    base::Error failed = SystemError(ExecWhat(argv), GetLastError());
    // Lets callers tell a program that could not be started from other failures.
    failed.kind = base::ErrorKind::kCannotStart;
    return base::Fail(std::move(failed));
  }
  child.process = UniqueHandle(started.hProcess);
  // Owned here so that the thread handle is closed on each return; the caller gets only process
  // and job.
  UniqueHandle thread(started.hThread);
  if (inJob) {
    if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
      // Saved before TerminateProcess can change the last error.
      const DWORD error = GetLastError();
      // The child is not in the job, so closing the job would not end it and it would stay
      // suspended.
      TerminateProcess(child.process.get(), 1);
      return base::Fail(SystemError("AssignProcessToJobObject", error));
    }
    ResumeThread(thread.get());
  }
  return child;
}

base::Result<UniqueHandle> OpenNullDevice(bool forWriting) {
  // TRUE makes the handle inheritable, which a handle must be to appear in the child's inherit
  // list.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle handle(CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!handle.ok()) return base::Fail(SystemError("open NUL", GetLastError()));
  return handle;
}

}  // namespace platform::windows
