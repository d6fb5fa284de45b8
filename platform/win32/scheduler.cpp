// Whether a task exists in the task scheduler's root folder, asked through
// its COM interface: quick, and no command-line tool to start and wait for.
#include "platform/process.h"
#include "platform/win32/win32.h"

#include <taskschd.h>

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
}  // namespace

bool TaskExists(const std::string& name) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool exists = false;
  {
    Com<ITaskService> service;
    Com<ITaskFolder> root;
    Com<IRegisteredTask> task;
    VARIANT none;
    VariantInit(&none);
    BSTR rootPath = SysAllocString(L"\\");
    BSTR taskName = SysAllocString(win32::Wide(name).c_str());
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                   reinterpret_cast<void**>(&service.p))) &&
        SUCCEEDED(service.p->Connect(none, none, none, none)) &&
        SUCCEEDED(service.p->GetFolder(rootPath, &root.p))) {
      const HRESULT found = root.p->GetTask(taskName, &task.p);
      // A task this user may not read is there all the same.
      exists = SUCCEEDED(found) || found == E_ACCESSDENIED;
    }
    SysFreeString(taskName);
    SysFreeString(rootPath);
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return exists;
}

}  // namespace zv::plat
