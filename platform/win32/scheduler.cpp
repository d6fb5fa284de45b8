// The task scheduler's root folder through its COM interface: a task's
// principal and program, registering from a definition in memory (no file
// anyone could swap in between), deleting; and the worker those calls run on.
#include "platform/scheduler.h"
#include "platform/win32/win32.h"

#include <taskschd.h>

#include <memory>

namespace zv::plat {

namespace {
// Releases a COM interface on every way out.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
};

// A BSTR freed on every way out.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::string& utf8) : s(SysAllocString(win32::Wide(utf8).c_str())) {}
  Bstr() : s(nullptr) {}
  ~Bstr() { SysFreeString(s); }
};

// COM for the calling thread, for as long as this lives.
struct ComThread {
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComThread() {
    if (SUCCEEDED(init)) CoUninitialize();
  }
};

HRESULT RootFolder(Com<ITaskService>& service, Com<ITaskFolder>& root) {
  VARIANT none;
  VariantInit(&none);
  HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                reinterpret_cast<void**>(&service.p));
  if (SUCCEEDED(hr)) hr = service.p->Connect(none, none, none, none);
  Bstr path("\\");
  if (SUCCEEDED(hr)) hr = service.p->GetFolder(path.s, &root.p);
  return hr;
}

std::string Text(BSTR s) { return s ? win32::Utf8(s, SysStringLen(s)) : std::string(); }

// The principal's user and the first action's program of a readable task.
void Describe(IRegisteredTask* task, TaskInfo& info) {
  Com<ITaskDefinition> def;
  if (FAILED(task->get_Definition(&def.p)) || !def.p) return;
  Com<IPrincipal> principal;
  if (SUCCEEDED(def.p->get_Principal(&principal.p)) && principal.p) {
    Bstr user;
    if (SUCCEEDED(principal.p->get_UserId(&user.s))) info.userId = Text(user.s);
  }
  Com<IActionCollection> actions;
  Com<IAction> first;
  Com<IExecAction> exec;
  if (SUCCEEDED(def.p->get_Actions(&actions.p)) && actions.p && SUCCEEDED(actions.p->get_Item(1, &first.p)) &&
      first.p && SUCCEEDED(first.p->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec.p)))) {
    Bstr path;
    if (SUCCEEDED(exec.p->get_Path(&path.s))) info.command = Text(path.s);
  }
}

bool Denied(HRESULT hr) { return hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED); }
bool NotFound(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}
}  // namespace

TaskInfo QueryTask(const std::string& name) {
  ComThread com;
  TaskInfo info;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (FAILED(RootFolder(service, root))) return info;
  Com<IRegisteredTask> task;
  Bstr taskName(name);
  const HRESULT found = root.p->GetTask(taskName.s, &task.p);
  if (SUCCEEDED(found) && task.p) {
    info.lookup = TaskLookup::Found;
    Describe(task.p, info);
    info.principalKept = !(info.userId.empty() && win32::UnderWine());
  } else if (Denied(found)) {
    // A task this user may not read is neither absent nor this user's.
    info.lookup = TaskLookup::Denied;
  } else if (NotFound(found)) {
    info.lookup = TaskLookup::Absent;
  }
  return info;
}

bool RegisterTask(const std::string& name, const std::string& xml) {
  ComThread com;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (FAILED(RootFolder(service, root))) return false;
  VARIANT none;
  VariantInit(&none);
  Bstr taskName(name), definition(xml);
  Com<IRegisteredTask> task;
  // The principal and its logon type come from the definition itself.
  return SUCCEEDED(root.p->RegisterTask(taskName.s, definition.s, TASK_CREATE_OR_UPDATE, none, none,
                                        TASK_LOGON_INTERACTIVE_TOKEN, none, &task.p));
}

bool DeleteTask(const std::string& name) {
  ComThread com;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (FAILED(RootFolder(service, root))) return false;
  Bstr taskName(name);
  const HRESULT hr = root.p->DeleteTask(taskName.s, 0);
  return SUCCEEDED(hr) || NotFound(hr);
}

bool RunTask(const std::string& name) {
  ComThread com;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (FAILED(RootFolder(service, root))) return false;
  Com<IRegisteredTask> task;
  Bstr taskName(name);
  if (FAILED(root.p->GetTask(taskName.s, &task.p)) || !task.p) return false;
  VARIANT none;
  VariantInit(&none);
  Com<IRunningTask> running;
  return SUCCEEDED(task.p->Run(none, &running.p));
}

namespace {
DWORD WINAPI AsideThread(void* param) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(param));
  (*job)();
  return 0;
}
}  // namespace

bool RunAside(std::function<void()> job, std::uint32_t timeoutMs) {
  auto* owned = new std::function<void()>(std::move(job));
  HANDLE thread = CreateThread(nullptr, 0, &AsideThread, owned, 0, nullptr);
  if (!thread) {
    delete owned;
    return false;
  }
  const DWORD start = GetTickCount();
  bool ended = false;
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) break;
    // Wakes for the thread's end or for any message, which the yield handles.
    const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, timeoutMs - spent, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (woke != WAIT_OBJECT_0 + 1) break;
    Yield();
    if (win32::g_quitSeen) break;
  }
  // A job that has not ended owns what it uses and ends by itself.
  CloseHandle(thread);
  return ended;
}

}  // namespace zv::plat
