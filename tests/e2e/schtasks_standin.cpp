// A recording stand-in for schtasks.exe in a test's Wine prefix.
//
// Each call leaves C:\schtasks-record\<n>.args (one argument per line, UTF-8,
// the program's own path first) and, for /create, <n>.xml: a byte-for-byte
// copy of the /xml file. Then it does what schtasks does with the same Task
// Scheduler interface, so Wine's service still keeps its registration file:
// /create /tn NAME /xml FILE [/f] registers (or replaces) the task from the
// file, /delete /tn NAME [/f] deletes it. The exit code is 0 on success and 1
// on a failure, like schtasks; the outcome is recorded in <n>.result.
//
// Wine's Task Scheduler forgets a definition's principal (and its triggers
// and actions), which Windows keeps. So the stand-in keeps the file each
// /create was handed under the task's name, and /query /tn NAME /xml prints
// that definition, as Windows would export it; a task it did not register
// is printed as Wine gives it. A task that does not exist is an error.
#include <windows.h>
#include <initguid.h>
#include <taskschd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kRecordDir[] = L"C:\\schtasks-record";
const wchar_t kByNameDir[] = L"C:\\schtasks-record\\by-name";

std::wstring ByName(const std::wstring& name) { return std::wstring(kByNameDir) + L"\\" + name + L".xml"; }

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr,
                      nullptr);
  return s;
}

bool WriteAll(const std::wstring& path, const void* data, DWORD size) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(f, data, size, &put, nullptr) && put == size;
  CloseHandle(f);
  return ok;
}

bool ReadAll(const std::wstring& path, std::vector<char>& out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(f, nullptr), got = 0;
  out.resize(size);
  bool ok = size == 0 || (ReadFile(f, out.data(), size, &got, nullptr) && got == size);
  CloseHandle(f);
  return ok;
}

// The next free call number: calls are numbered from 1 in the order they came.
std::wstring NextRecordBase() {
  CreateDirectoryW(kRecordDir, nullptr);
  for (int n = 1;; ++n) {
    std::wstring base = std::wstring(kRecordDir) + L"\\" + std::to_wstring(n);
    // The .args file is made exclusively, so two calls never share a number.
    HANDLE f = CreateFileW((base + L".args").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      CloseHandle(f);
      return base;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return base;
  }
}

// The file's text as schtasks reads it: UTF-16 LE after its mark, else UTF-8.
std::wstring XmlText(const std::vector<char>& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                        (bytes.size() - 2) / 2);
  size_t skip = bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' &&
                        bytes[2] == '\xBF' ? 3 : 0;
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip,
                              static_cast<int>(bytes.size() - skip), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip),
                      &w[0], n);
  return w;
}

HRESULT RootFolder(ITaskService** service, ITaskFolder** folder) {
  HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskService, reinterpret_cast<void**>(service));
  if (FAILED(hr)) return hr;
  VARIANT empty;
  VariantInit(&empty);
  hr = (*service)->Connect(empty, empty, empty, empty);
  if (FAILED(hr)) return hr;
  BSTR root = SysAllocString(L"\\");
  hr = (*service)->GetFolder(root, folder);
  SysFreeString(root);
  return hr;
}

HRESULT Create(const std::wstring& name, const std::wstring& xml) {
  ITaskService* service = nullptr;
  ITaskFolder* folder = nullptr;
  HRESULT hr = RootFolder(&service, &folder);
  if (SUCCEEDED(hr)) {
    BSTR n = SysAllocString(name.c_str()), x = SysAllocString(xml.c_str());
    VARIANT empty;
    VariantInit(&empty);
    IRegisteredTask* task = nullptr;
    hr = folder->RegisterTask(n, x, TASK_CREATE_OR_UPDATE, empty, empty, TASK_LOGON_NONE,
                              empty, &task);
    if (task) task->Release();
    SysFreeString(n);
    SysFreeString(x);
  }
  if (folder) folder->Release();
  if (service) service->Release();
  return hr;
}

// The registered task's definition as Wine's Task Scheduler gives it.
HRESULT QueryXml(const std::wstring& name, std::wstring& xml) {
  ITaskService* service = nullptr;
  ITaskFolder* folder = nullptr;
  HRESULT hr = RootFolder(&service, &folder);
  if (SUCCEEDED(hr)) {
    BSTR n = SysAllocString(name.c_str());
    IRegisteredTask* task = nullptr;
    hr = folder->GetTask(n, &task);
    SysFreeString(n);
    if (SUCCEEDED(hr)) {
      BSTR x = nullptr;
      hr = task->get_Xml(&x);
      if (SUCCEEDED(hr) && x) xml = x;
      SysFreeString(x);
      task->Release();
    }
  }
  if (folder) folder->Release();
  if (service) service->Release();
  return hr;
}

HRESULT Delete(const std::wstring& name) {
  ITaskService* service = nullptr;
  ITaskFolder* folder = nullptr;
  HRESULT hr = RootFolder(&service, &folder);
  if (SUCCEEDED(hr)) {
    BSTR n = SysAllocString(name.c_str());
    hr = folder->DeleteTask(n, 0);
    SysFreeString(n);
  }
  if (folder) folder->Release();
  if (service) service->Release();
  return hr;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // The program's own path as Windows sees it, in place of how it was named.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);

  const std::wstring base = NextRecordBase();
  std::string args = Utf8(argc > 0 ? argv[0] : L"") + "\n";
  for (int i = 1; i < argc; ++i) args += Utf8(argv[i]) + "\n";
  args = "module=" + Utf8(self) + "\n" + args;
  WriteAll(base + L".args", args.data(), static_cast<DWORD>(args.size()));

  std::wstring verb, name, xmlPath;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    for (auto& ch : a) ch = static_cast<wchar_t>(towlower(ch));
    if ((a == L"/tn" || a == L"/xml") && i + 1 < argc) {
      (a == L"/tn" ? name : xmlPath) = argv[++i];
    } else if (a == L"/create" || a == L"/delete" || a == L"/query") {
      verb = a;
    }
  }

  std::string result;
  HRESULT hr = E_INVALIDARG;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (verb == L"/create" && !name.empty() && !xmlPath.empty()) {
    std::vector<char> bytes;
    if (ReadAll(xmlPath, bytes)) {
      WriteAll(base + L".xml", bytes.data(), static_cast<DWORD>(bytes.size()));
      hr = Create(name, XmlText(bytes));
      if (SUCCEEDED(hr)) {
        CreateDirectoryW(kByNameDir, nullptr);
        WriteAll(ByName(name), bytes.data(), static_cast<DWORD>(bytes.size()));
      }
    } else {
      hr = HRESULT_FROM_WIN32(GetLastError());
    }
  } else if (verb == L"/delete" && !name.empty()) {
    hr = Delete(name);
    if (SUCCEEDED(hr)) DeleteFileW(ByName(name).c_str());
  } else if (verb == L"/query" && !name.empty()) {
    std::wstring xml;
    hr = QueryXml(name, xml);
    std::vector<char> kept;
    if (SUCCEEDED(hr) && ReadAll(ByName(name), kept)) xml = XmlText(kept);
    if (SUCCEEDED(hr)) std::fputs(Utf8(xml).c_str(), stdout);
  }
  CoUninitialize();

  char line[64];
  std::snprintf(line, sizeof line, "hr=0x%08lx\n", static_cast<unsigned long>(hr));
  result = line;
  WriteAll(base + L".result", result.data(), static_cast<DWORD>(result.size()));
  if (FAILED(hr)) std::fprintf(stderr, "ERROR: 0x%08lx\n", static_cast<unsigned long>(hr));
  else if (verb != L"/query") std::printf("SUCCESS: The operation completed successfully.\n");
  LocalFree(argv);
  return FAILED(hr) ? 1 : 0;
}
