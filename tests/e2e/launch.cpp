// Starts one Windows command line exactly as given, waits for it and prints its exit code.
//
// The line comes hex-encoded in UTF-8, so that neither Wine's quoting of a
// Unix argv nor an ANSI code page changes a byte of it: NSIS wants /D=
// unquoted and last, and folder names may hold any letters.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: launch HEX-UTF8-COMMAND-LINE [timeout-ms]\n", stderr);
    return 2;
  }
  std::string hex = argv[1], utf8;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    utf8 += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  DWORD timeout = argc > 2 ? static_cast<DWORD>(std::atol(argv[2])) : INFINITE;

  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring line(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &line[0], n);
  line.push_back(L'\0');

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "launch: CreateProcessW failed, error %lu\n", GetLastError());
    return 2;
  }
  DWORD waited = WaitForSingleObject(pi.hProcess, timeout);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (waited != WAIT_OBJECT_0) {
    std::fputs("launch: timed out\n", stderr);
    return 3;
  }
  std::printf("%lu\n", code);
  return 0;
}
