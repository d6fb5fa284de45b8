// A recording stand-in for the clock service's program, packed into a setup
// of the tests' own in its place, so that the setup's side of the service
// (where it installs the program, what it runs, what it carries into the
// service's key, and what it does with the answer) can be checked under Wine.
//
// Each run leaves C:\service-record\<n>.args: its own path, its working
// folder, then one argument per line (UTF-8). Its exit code is the number in
// C:\service-record\exit-code when that file exists, else 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const wchar_t kRecordDir[] = L"C:\\service-record";

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CreateDirectoryW(kRecordDir, nullptr);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::string text = Utf8(self) + "\n" + Utf8(cwd) + "\n";
  for (int i = 1; i < argc; ++i) text += Utf8(argv[i]) + "\n";
  for (int n = 0; n < 1000; ++n) {
    wchar_t path[MAX_PATH];
    std::swprintf(path, MAX_PATH, L"%ls\\%d.args", kRecordDir, n);
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) continue;
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
    break;
  }
  int code = 0;
  FILE* answer = _wfopen(L"C:\\service-record\\exit-code", L"r");
  if (answer) {
    if (std::fscanf(answer, "%d", &code) != 1) code = 0;
    std::fclose(answer);
  }
  return code;
}
