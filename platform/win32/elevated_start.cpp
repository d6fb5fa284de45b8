// Starting this program again with an administrator's rights: the system's
// prompt, and the copy's run when its answer is wanted, are waited for on a
// short-lived thread of their own, so that the window's thread keeps
// answering; the outcome comes back to the window through its queue.
#include <atomic>

#include "platform/process.h"
#include "platform/win32/form_state.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {

// How long a copy whose answer is wanted may take, prompt excluded.
constexpr DWORD kCopyRunMs = 60000;

// The one start under way. The window's thread makes it and takes it back;
// between the two only its worker touches it, and `finished` hands it over.
struct ElevatedJob {
  std::wstring program, parameters;
  HWND owner = nullptr;
  bool waitForExit = false;
  ElevatedDone done = nullptr;
  ElevatedStart outcome = ElevatedStart::Failed;
  DWORD exitCode = 0;
  std::atomic<bool> finished{false};
};
ElevatedJob* g_job = nullptr;

// The message carries nothing: one that another process posts finds no
// finished job and hands on nothing.
void Finish(ElevatedJob* job) {
  job->finished.store(true);
  PostMessageW(job->owner, win32::kElevatedMessage, 0, 0);
}

void Execute(ElevatedJob& job) {
  // The shell's library, from the system folder, only for this.
  HMODULE shell = win32::LoadSystemLibrary(L"shell32.dll");
  if (!shell) return;
  using ExecuteFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
  const auto execute = reinterpret_cast<ExecuteFn>(reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW")));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // This thread has no message loop to finish a start later, and it ends
  // when this returns: the call must be done with it before it returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = job.owner;  // the prompt comes up over the window
  info.lpVerb = L"runas";
  info.lpFile = job.program.c_str();
  info.lpParameters = job.parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (execute && execute(&info)) {
    job.outcome = ElevatedStart::Started;
    if (info.hProcess) {
      if (job.waitForExit) {
        DWORD code = 1;
        if (WaitForSingleObject(info.hProcess, kCopyRunMs) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code))
          job.exitCode = code;
        else
          job.outcome = ElevatedStart::Failed;
      } else {
        AllowSetForegroundWindow(GetProcessId(info.hProcess));
      }
      CloseHandle(info.hProcess);
    }
  } else if (execute && GetLastError() == ERROR_CANCELLED) {
    job.outcome = ElevatedStart::Declined;
  }
  FreeLibrary(shell);
}

DWORD WINAPI ElevatedWorker(void* param) {
  auto* job = static_cast<ElevatedJob*>(param);
  // The shell's calls want COM on the calling thread, single-threaded.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Execute(*job);
  if (SUCCEEDED(com)) CoUninitialize();
  Finish(job);
  return 0;
}

}  // namespace

bool StartElevatedCopy(const std::string& args, bool waitForExit, ElevatedDone done) {
  if (g_job) return false;
  auto* job = new ElevatedJob;
  job->program = win32::ModulePath();
  job->parameters = win32::Wide(args);
  job->owner = win32::g_form;
  job->waitForExit = waitForExit;
  job->done = done;
  g_job = job;
  HANDLE worker = job->program.empty() ? nullptr : CreateThread(nullptr, 0, &ElevatedWorker, job, 0, nullptr);
  if (worker)
    CloseHandle(worker);
  else
    Finish(job);  // Failed, through the same way back
  return true;
}

}  // namespace zv::plat

namespace zv::win32 {

void OnElevatedMessage() {
  plat::ElevatedJob* job = plat::g_job;
  if (!job || !job->finished.load()) return;
  plat::g_job = nullptr;
  const plat::ElevatedDone done = job->done;
  const plat::ElevatedStart outcome = job->outcome;
  const std::uint32_t code = job->exitCode;
  delete job;
  if (done) done(outcome, code);
}

}  // namespace zv::win32
