// Starts one Windows command line exactly as given, waits for it and prints its exit code;
// or lists the controls of a top-level window, for the setup program's pages.
//
// Texts come hex-encoded in UTF-8, so that neither Wine's quoting of a Unix
// argv nor an ANSI code page changes a byte of them: NSIS wants /D= unquoted
// and last, and folder names may hold any letters. Texts printed are UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring FromHex(const std::string& hex) {
  std::string utf8;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    utf8 += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
  return w;
}

void PrintUtf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr,
                      nullptr);
  std::fwrite(s.data(), 1, s.size(), stdout);
}

// One record per visible control: "class\x1f" text "\x1e".
BOOL CALLBACK PrintControl(HWND h, LPARAM) {
  if (!IsWindowVisible(h)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  DWORD_PTR len = 0;
  std::wstring text;
  if (SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 3000, &len)) {
    text.assign(len + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(&text[0]),
                        SMTO_ABORTIFHUNG, 3000, &got);
    text.resize(got);
  }
  PrintUtf8(std::wstring(cls) + L"\x1f" + text + L"\x1e");
  return TRUE;
}

BOOL CALLBACK PrintTopLevel(HWND h, LPARAM) {
  wchar_t caption[256] = {};
  if (IsWindowVisible(h) && GetWindowTextW(h, caption, 256) > 0) {
    PrintUtf8(std::wstring(L"  \"") + caption + L"\"\n");
  }
  return TRUE;
}

struct CaptionSearch {
  const std::wstring* caption;
  HWND found;
};

// The setup's pages add a blank to the window's caption, so blanks at the end
// do not count.
BOOL CALLBACK MatchCaption(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<CaptionSearch*>(lp);
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  std::wstring c = buf;
  while (!c.empty() && c.back() == L' ') c.pop_back();
  if (IsWindowVisible(h) && c == *s->caption) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

// Waits up to `secs` for a top-level window of that caption and lists its controls.
int Controls(const std::wstring& caption, double secs) {
  DWORD end = GetTickCount() + static_cast<DWORD>(secs * 1000);
  HWND w;
  for (;;) {
    CaptionSearch s{&caption, nullptr};
    EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&s));
    if ((w = s.found) != nullptr) break;
    if (static_cast<LONG>(GetTickCount() - end) >= 0) {
      std::fputs("launch: no such window; the visible ones:\n", stderr);
      EnumWindows(PrintTopLevel, 0);
      return 1;
    }
    Sleep(200);
  }
  Sleep(500);  // the page's controls come just after the frame
  EnumChildWindows(w, PrintControl, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: launch HEX-UTF8-COMMAND-LINE [timeout-ms]\n"
               "       launch controls HEX-UTF8-CAPTION secs\n", stderr);
    return 2;
  }
  if (std::string(argv[1]) == "controls" && argc > 3)
    return Controls(FromHex(argv[2]), std::atof(argv[3]));
  DWORD timeout = argc > 2 ? static_cast<DWORD>(std::atol(argv[2])) : INFINITE;
  std::wstring line = FromHex(argv[1]);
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
