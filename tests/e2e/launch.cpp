// Starts one Windows command line exactly as given, waits for it and prints its exit code;
// or, for the setup program's pages, lists the controls of a top-level window,
// presses one of its buttons, points at an item of its tree, or tells whether
// each text fits its control.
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

// Waits up to `secs` for a top-level window of that caption.
HWND FindTopLevel(const std::wstring& caption, double secs) {
  DWORD end = GetTickCount() + static_cast<DWORD>(secs * 1000);
  for (;;) {
    CaptionSearch s{&caption, nullptr};
    EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      Sleep(500);  // the page's controls come just after the frame
      return s.found;
    }
    if (static_cast<LONG>(GetTickCount() - end) >= 0) {
      std::fputs("launch: no such window; the visible ones:\n", stderr);
      EnumWindows(PrintTopLevel, 0);
      return nullptr;
    }
    Sleep(200);
  }
}

// Lists the window's controls.
int Controls(const std::wstring& caption, double secs) {
  HWND w = FindTopLevel(caption, secs);
  if (!w) return 1;
  EnumChildWindows(w, PrintControl, 0);
  return 0;
}

std::wstring TextOf(HWND h) {
  wchar_t buf[2048] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 3000, &got);
  return buf;
}

struct ChildSearch {
  const wchar_t* cls;
  std::wstring text;  // empty: any
  HWND found;
};

BOOL CALLBACK MatchChild(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  if (IsWindowVisible(h) && lstrcmpiW(cls, s->cls) == 0 && (s->text.empty() || TextOf(h) == s->text)) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

HWND FindChild(HWND w, const wchar_t* cls, const std::wstring& text = {}) {
  ChildSearch s{cls, text, nullptr};
  EnumChildWindows(w, MatchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Clicks the button with that text, as a user would.
int Press(const std::wstring& caption, const std::wstring& button) {
  HWND w = FindTopLevel(caption, 30);
  HWND b = w ? FindChild(w, L"Button", button) : nullptr;
  if (!b) return 1;
  PostMessageW(b, BM_CLICK, 0, 0);
  return 0;
}

// The pointer over the tree's item `index` (0 first), which shows its description.
int PointAtTreeItem(const std::wstring& caption, int index) {
  HWND w = FindTopLevel(caption, 30);
  HWND t = w ? FindChild(w, L"SysTreeView32") : nullptr;
  if (!t) return 1;
  const int h = static_cast<int>(SendMessageW(t, 0x111C /* TVM_GETITEMHEIGHT */, 0, 0));
  // The tree reads where the pointer is, so the pointer itself moves there.
  POINT at{30, h * index + h / 2};
  ClientToScreen(t, &at);
  SetCursorPos(at.x, at.y);
  PostMessageW(t, WM_MOUSEMOVE, 0, MAKELPARAM(30, h * index + h / 2));
  return 0;
}

// For every visible static text of the window: whether it fits its control,
// word-wrapped in the dialog font at the display's scale. One line each,
// "fits" or "cut", the needed and the given height, the text; 0 when all fit.
struct FitCheck {
  HDC dc;
  int cut;
};

BOOL CALLBACK CheckFit(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<FitCheck*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  const std::wstring text = TextOf(h);
  if (!IsWindowVisible(h) || lstrcmpiW(cls, L"Static") != 0 || text.empty()) return TRUE;
  RECT client{};
  GetClientRect(h, &client);
  RECT need{0, 0, client.right, 0};
  DrawTextW(f->dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  const bool fits = need.bottom <= client.bottom && need.right <= client.right;
  f->cut += !fits;
  char head[64];
  std::snprintf(head, sizeof head, "%s %ld %ld ", fits ? "fits" : "cut", need.bottom, client.bottom);
  std::fputs(head, stdout);
  PrintUtf8(text + L"\n");
  return TRUE;
}

int Fits(const std::wstring& caption) {
  HWND w = FindTopLevel(caption, 30);
  if (!w) return 2;
  HDC dc = GetDC(nullptr);
  // The pages' font: MS Shell Dlg at 8 points.
  HFONT font = CreateFontW(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                           DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg");
  HGDIOBJ old = SelectObject(dc, font);
  FitCheck f{dc, 0};
  EnumChildWindows(w, CheckFit, reinterpret_cast<LPARAM>(&f));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return f.cut ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: launch HEX-UTF8-COMMAND-LINE [timeout-ms]\n"
               "       launch controls HEX-UTF8-CAPTION secs\n"
               "       launch press HEX-UTF8-CAPTION HEX-UTF8-BUTTON-TEXT\n"
               "       launch point-tree HEX-UTF8-CAPTION INDEX\n"
               "       launch fits HEX-UTF8-CAPTION\n", stderr);
    return 2;
  }
  // Places and sizes in real pixels at the display's scale.
  SetProcessDPIAware();
  const std::string verb = argv[1];
  if (verb == "controls" && argc > 3) return Controls(FromHex(argv[2]), std::atof(argv[3]));
  if (verb == "press" && argc > 3) return Press(FromHex(argv[2]), FromHex(argv[3]));
  if (verb == "point-tree" && argc > 3) return PointAtTreeItem(FromHex(argv[2]), std::atoi(argv[3]));
  if (verb == "fits" && argc > 2) return Fits(FromHex(argv[2]));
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
