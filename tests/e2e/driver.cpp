// A command-line driver that works the running program's window from another Wine process, one command per call.
//
// It finds the main window by its caption and each control by the place the
// window model gives it, and talks to them only with window messages, as a
// user's input would reach them. Output is plain text on stdout; the exit code
// is 0 for success, 1 for a failed check or a timeout, 2 for a usage error or a
// missing window.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <wininet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/window_model.h"

namespace {

constexpr UINT kTrayId = 1;  // the program's icon id
// The first NOTIFYICONDATAA layout: 88 bytes on 32-bit, 104 on 64-bit.
constexpr UINT kNotifyV1Size = NOTIFYICONDATAA_V1_SIZE;

void Out(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Fail(const std::string& s, int code = 1) {
  std::fprintf(stderr, "driver: %s\n", s.c_str());
  return code;
}

struct ChildSearch {
  HWND parent;
  int hasChildren;
};

BOOL CALLBACK CountDirectChild(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  if (GetParent(h) == s->parent) ++s->hasChildren;
  return TRUE;
}

struct TopSearch {
  std::vector<HWND> found;
};

BOOL CALLBACK CollectByCaption(HWND h, LPARAM lp) {
  char buf[256] = {};
  GetWindowTextA(h, buf, sizeof buf);
  if (std::strcmp(buf, zv::kFormCaption) == 0) {
    ChildSearch cs{h, 0};
    EnumChildWindows(h, CountDirectChild, reinterpret_cast<LPARAM>(&cs));
    // Only the window that carries the controls counts as the main window.
    if (cs.hasChildren > 0) reinterpret_cast<TopSearch*>(lp)->found.push_back(h);
  }
  return TRUE;
}

std::vector<HWND> MainWindows() {
  TopSearch ts;
  EnumWindows(CollectByCaption, reinterpret_cast<LPARAM>(&ts));
  return ts.found;
}

HWND MainWindow() {
  auto all = MainWindows();
  return all.empty() ? nullptr : all.front();
}

struct PlaceSearch {
  HWND parent;
  POINT want;
  HWND best;
  int bestDist;
};

BOOL CALLBACK NearestChild(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<PlaceSearch*>(lp);
  if (GetParent(h) != s->parent) return TRUE;
  RECT r;
  GetWindowRect(h, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(s->parent, &tl);
  int d = std::abs(tl.x - s->want.x) + std::abs(tl.y - s->want.y);
  if (d < s->bestDist) {
    s->bestDist = d;
    s->best = h;
  }
  return TRUE;
}

const zv::ControlDef* DefByName(const std::string& name) {
  for (const auto& d : zv::kControls)
    if (name == d.name) return &d;
  return nullptr;
}

// The window's scale: the model's twips are 1440 / dpi to the pixel there.
// Wine answers GetDpiForWindow for another process's window with 96 whatever
// the scale, so the display's own scale stands in: the test display has one
// monitor, and the program lays itself out at that monitor's scale.
int g_assumedDpi = 0;  // set by a command that names the scale to look at

int WindowDpi(HWND) {
  if (g_assumedDpi) return g_assumedDpi;
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : zv::kBaseDpi;
}

// The child window whose top-left corner sits where the model puts the control
// at the window's scale. ChildWindowFromPoint would miss the hidden strip,
// which lies outside the client rectangle, so the direct children are
// compared instead.
HWND Control(HWND main, const std::string& name) {
  const zv::ControlDef* d = DefByName(name);
  if (!d || d->kind == zv::Kind::Menu || d->kind == zv::Kind::MenuItem ||
      d->kind == zv::Kind::Separator)
    return nullptr;
  const int dpi = WindowDpi(main);
  PlaceSearch s{main, {zv::TwipsToPixels(d->left, dpi), zv::TwipsToPixels(d->top, dpi)},
                nullptr, 1 << 30};
  EnumChildWindows(main, NearestChild, reinterpret_cast<LPARAM>(&s));
  return s.bestDist <= 2 ? s.best : nullptr;
}

// WM_GETTEXT with a timeout: the program's thread is busy while it fetches.
// Wine keeps a WM_GETTEXT to a blocked thread waiting past its timeout, so
// the thread is first asked for an answer it can time out. The text is read
// in one WM_GETTEXT into a buffer with room to spare: a length asked first
// could be that of an older, shorter text, and cut the one read after it.
// A text that fills the buffer may go on, and is read again into a larger one.
bool ReadText(HWND h, std::string& text) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_NORMAL, 3000, &answer)) return false;
  for (std::size_t room = 1024;; room *= 4) {
    std::vector<char> buf(room, '\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG, 3000, &got))
      return false;
    if (got + 1 < room || room >= (1u << 20)) {
      text.assign(buf.data(), std::min<std::size_t>(got, room - 1));
      return true;
    }
  }
}

bool TrayPresent(HWND owner) {
  NOTIFYICONDATAA nid;
  std::memset(&nid, 0, sizeof nid);
  nid.cbSize = kNotifyV1Size;
  nid.hWnd = owner;
  nid.uID = kTrayId;
  nid.uFlags = 0;  // change nothing: only ask whether the icon is known
  return Shell_NotifyIconA(NIM_MODIFY, &nid) != FALSE;
}

// Icons shown by Wine's own tray window, the one it uses when the X display
// has no tray of its own: one child window per icon.
int WineTrayIcons() {
  int n = 0;
  HWND tray = nullptr;
  while ((tray = FindWindowExA(nullptr, tray, "__winex11_standalone_tray", nullptr)) != nullptr) {
    HWND icon = nullptr;
    while ((icon = FindWindowExA(tray, icon, "__winex11_tray_icon", nullptr)) != nullptr)
      if (IsWindowVisible(icon)) ++n;
  }
  return n;
}

HWND VisiblePopupMenu(DWORD thread) {
  HWND h = nullptr;
  while ((h = FindWindowExA(nullptr, h, "#32768", nullptr)) != nullptr)
    if (IsWindowVisible(h) && GetWindowThreadProcessId(h, nullptr) == thread) return h;
  return nullptr;
}

// Right-button release on the tray icon, then up to 10 s for the menu.
bool OpenTrayMenu(HWND main, DWORD thread) {
  PostMessageA(main, WM_MOUSEMOVE, kTrayId, MAKELPARAM(WM_RBUTTONUP, 0));
  for (int i = 0; i < 100; ++i) {
    if (VisiblePopupMenu(thread)) return true;
    Sleep(100);
  }
  return VisiblePopupMenu(thread) != nullptr;
}

// Up to 5 s for the menu to go after a key that closes it.
int WaitTrayMenuClosed(DWORD thread) {
  for (int i = 0; i < 50 && VisiblePopupMenu(thread); ++i) Sleep(100);
  return VisiblePopupMenu(thread) ? Fail("tray menu still open") : 0;
}

LRESULT CALLBACK ProbeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

// A status that changes while it is read: the window holds the short text
// until its text is first asked for, and the longer one from then on, as the
// program's status box does when a run ends between two messages.
const char kShortText[] = "Synchronizing; please wait...";
const char kLongText[] = "Cannot set the PC clock: administrator rights are needed!";
bool g_textChanged = false;

LRESULT CALLBACK ChangingTextProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if ((m == WM_GETTEXTLENGTH || m == WM_GETTEXT) && !g_textChanged) {
    g_textChanged = true;
    const LRESULT before = m == WM_GETTEXTLENGTH ? DefWindowProcA(h, m, w, l) : 0;
    SetWindowTextA(h, kLongText);
    if (m == WM_GETTEXTLENGTH) return before;
  }
  return DefWindowProcA(h, m, w, l);
}

// Shows that ReadText gives a text that changes as it is read whole.
int TextSelfTest() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ChangingTextProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZvE2eChangingText";
  RegisterClassA(&wc);
  HWND w = CreateWindowA("ZvE2eChangingText", kShortText, WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                         nullptr, wc.hInstance, nullptr);
  if (!w) return Fail("cannot create the probe window", 2);
  std::string t;
  const bool got = ReadText(w, t);
  DestroyWindow(w);
  std::printf("%s\n", t.c_str());
  if (!got) return Fail("no answer to WM_GETTEXT");
  return t == kShortText || t == kLongText ? 0 : Fail("a text read cut: \"" + t + "\"");
}

// Shows that the presence test tells an added icon from an absent one here.
int TraySelfTest() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZvE2eProbe";
  RegisterClassA(&wc);
  HWND w = CreateWindowA("ZvE2eProbe", "probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                         nullptr, wc.hInstance, nullptr);
  if (!w) return Fail("cannot create the probe window", 2);
  bool before = TrayPresent(w);
  NOTIFYICONDATAA nid;
  std::memset(&nid, 0, sizeof nid);
  nid.cbSize = kNotifyV1Size;
  nid.hWnd = w;
  nid.uID = kTrayId;
  nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  nid.uCallbackMessage = WM_USER + 1;
  nid.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  std::strcpy(nid.szTip, "probe");
  bool added = Shell_NotifyIconA(NIM_ADD, &nid) != FALSE;
  bool during = TrayPresent(w);
  bool removed = Shell_NotifyIconA(NIM_DELETE, &nid) != FALSE;
  bool after = TrayPresent(w);
  DestroyWindow(w);
  char line[128];
  std::snprintf(line, sizeof line, "before=%d added=%d during=%d removed=%d after=%d",
                before, added, during, removed, after);
  Out(line);
  return (!before && added && during && removed && !after) ? 0 : 1;
}

// ---- the tray records as the shell gets them --------------------------------
// Wine's Shell_NotifyIcon hands the shell a record of its own through
// WM_COPYDATA to the first "Shell_TrayWnd" window, with the icon's bits
// copied in (icon handles do not cross processes there). A window of that
// class above Wine's own sees every record first, writes one line for it,
// and hands it on, so that the icon still shows in Wine's tray.

// Wine's platform-independent record as Wine 8 has it (programs/explorer/
// systray.c), the icon's bits right after it.
struct WineIconInfo {
  UINT width, height, planes, bpp;
};
struct WineNotifyData {
  LONG hWnd;
  UINT uID, uFlags, uCallbackMessage;
  WCHAR szTip[128];
  DWORD dwState, dwStateMask;
  WCHAR szInfo[256];
  UINT uTimeout;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  WineIconInfo icon;
};
static_assert(sizeof(WineNotifyData) == 960, "Wine 8's record");

FILE* g_trayLog = nullptr;
HWND g_trayWatch = nullptr;

// FNV-1a over some bytes.
unsigned Fnv(const unsigned char* p, size_t n, unsigned h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

std::string Narrow(const WCHAR* w, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && w[i]; ++i) {
    const WCHAR c = w[i];
    if (c == '\n') out += "|";
    else if (c < 128) out += static_cast<char>(c);
    else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    }
  }
  return out;
}

// "WxHxBPP:HASH" of the mask's and the colour's bits, in that order, as Wine
// copies them; "-" for none.
std::string IconBits(const WineIconInfo& info, const unsigned char* bits, size_t n) {
  if (!info.width || !n) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%ux%ux%u:%08x", info.width, info.height, info.bpp, Fnv(bits, n));
  return text;
}

LRESULT CALLBACK TrayWatchProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (cds->cbData >= sizeof(WineNotifyData)) {
      const auto* d = static_cast<const WineNotifyData*>(cds->lpData);
      const auto* bits = static_cast<const unsigned char*>(cds->lpData) + sizeof(WineNotifyData);
      std::fprintf(g_trayLog, "msg=%lu\tid=%u\tflags=%u\ticon=%s\ttip=%s\ttitle=%s\tinfo=%s\tinfoflags=%lu\tsize=%lu\n",
                   static_cast<unsigned long>(cds->dwData), d->uID, d->uFlags,
                   (d->uFlags & NIF_ICON) ? IconBits(d->icon, bits, cds->cbData - sizeof(WineNotifyData)).c_str() : "-",
                   (d->uFlags & NIF_TIP) ? Narrow(d->szTip, 128).c_str() : "-",
                   (d->uFlags & NIF_INFO) ? Narrow(d->szInfoTitle, 64).c_str() : "-",
                   (d->uFlags & NIF_INFO) ? Narrow(d->szInfo, 256).c_str() : "-",
                   static_cast<unsigned long>(d->dwInfoFlags), static_cast<unsigned long>(cds->cbData));
      std::fflush(g_trayLog);
    }
    // On to Wine's own tray, whose answer is the caller's.
    HWND shell = nullptr;
    while ((shell = FindWindowExA(nullptr, shell, "Shell_TrayWnd", nullptr)) != nullptr)
      if (shell != h) {
        DWORD_PTR answer = 0;
        COPYDATASTRUCT copy = *cds;
        SendMessageTimeoutA(shell, WM_COPYDATA, w, reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, 5000, &answer);
        return static_cast<LRESULT>(answer);
      }
    return TRUE;
  }
  return DefWindowProcA(h, m, w, l);
}

// Watches for SECS seconds, one line per record into PATH.
int TrayWatch(const std::string& path, double secs) {
  g_trayLog = std::fopen(path.c_str(), "w");
  if (!g_trayLog) return Fail("cannot write " + path);
  WNDCLASSA wc{};
  wc.lpfnWndProc = TrayWatchProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Shell_TrayWnd";
  RegisterClassA(&wc);
  g_trayWatch = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "Shell_TrayWnd", nullptr, WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (!g_trayWatch) return Fail("cannot create the watching window", 2);
  SetWindowPos(g_trayWatch, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (FindWindowExA(nullptr, nullptr, "Shell_TrayWnd", nullptr) != g_trayWatch)
    return Fail("another tray window comes first", 2);
  std::fprintf(g_trayLog, "watching\n");
  std::fflush(g_trayLog);
  const DWORD end = GetTickCount() + static_cast<DWORD>(secs * 1000);
  MSG msg;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  std::fclose(g_trayLog);
  return 0;
}

// The bits of the icon resource NAME of the program EXE at SIZE pixels, as
// the program loads it and IconBits writes it. (Wine's icon handles do not
// cross processes, so the program's own are out of reach.)
int IconResourceBits(const std::string& exe, const std::string& name, int size) {
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return Fail("cannot open " + exe);
  HICON icon = static_cast<HICON>(LoadImageA(module, name.c_str(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  if (!icon) return Fail("no icon " + name);
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return Fail("GetIconInfo refused");
  BITMAP mask{}, colour{};
  GetObjectA(info.hbmMask, sizeof mask, &mask);
  if (info.hbmColor) GetObjectA(info.hbmColor, sizeof colour, &colour);
  auto bytes = [](const BITMAP& b) {
    return static_cast<LONG>((b.bmPlanes * b.bmWidth * b.bmHeight * b.bmBitsPixel + 15) / 16 * 2);
  };
  std::vector<unsigned char> bits(static_cast<size_t>(bytes(mask) + (info.hbmColor ? bytes(colour) : 0)));
  GetBitmapBits(info.hbmMask, bytes(mask), bits.data());
  WineIconInfo wi{static_cast<UINT>(mask.bmWidth), static_cast<UINT>(mask.bmHeight / 2), 1, 1};
  if (info.hbmColor) {
    GetBitmapBits(info.hbmColor, bytes(colour), bits.data() + bytes(mask));
    wi = {static_cast<UINT>(colour.bmWidth), static_cast<UINT>(colour.bmHeight), colour.bmPlanes,
          colour.bmBitsPixel};
    DeleteObject(info.hbmColor);
  }
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  FreeLibrary(module);
  Out(IconBits(wi, bits.data(), bits.size()));
  return 0;
}

void PostKey(HWND target, WORD vk) {
  PostMessageA(target, WM_KEYDOWN, vk, 1);
  PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
}

// Keys by name (down, up, right, return, escape) or one character each,
// posted to the window's thread a little apart; 2 for a name it does not know.
int PostKeys(HWND target, const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    if (k == "down") PostKey(target, VK_DOWN);
    else if (k == "up") PostKey(target, VK_UP);
    else if (k == "right") PostKey(target, VK_RIGHT);
    else if (k == "return") PostKey(target, VK_RETURN);
    else if (k == "escape") PostKey(target, VK_ESCAPE);
    else if (k.size() == 1) PostMessageA(target, WM_CHAR, static_cast<unsigned char>(k[0]), 1);
    else return Fail("unknown key " + k, 2);
    Sleep(150);
  }
  return 0;
}

// The control of the window's thread that has the keyboard focus, by its
// model name: "none" without one, "main" for the window itself, "?" for
// another window.
std::string FocusName(HWND main) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) || !info.hwndFocus)
    return "none";
  if (info.hwndFocus == main) return "main";
  for (const auto& d : zv::kControls)
    if (HWND h = Control(main, d.name); h && (h == info.hwndFocus || IsChild(h, info.hwndFocus)))
      return d.name;
  return "?";
}

// Keys as a user types them: each posted to the window that has the focus
// then, as the keyboard would deliver it. The focus after each key, one name
// a line, the focus before the first key first.
int FocusKeys(HWND main, const std::vector<std::string>& keys) {
  Out(FocusName(main));
  for (const auto& k : keys) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
    HWND target = info.hwndFocus ? info.hwndFocus : main;
    const std::string before = FocusName(main);
    if (k == "tab") PostKey(target, VK_TAB);
    else if (k == "escape") PostKey(target, VK_ESCAPE);
    else if (k == "up") PostKey(target, VK_UP);
    else return Fail("unknown key " + k, 2);
    // Tab always moves the focus: wait for that, up to 3 s; the others get 300 ms.
    const DWORD start = GetTickCount();
    do Sleep(k == "tab" ? 50 : 300);
    while (k == "tab" && FocusName(main) == before && GetTickCount() - start < 3000);
    Out(FocusName(main));
  }
  return 0;
}

// Registry values under HKCU, printed as "name=value" (REG_SZ) lines.
int RegDump(const std::string& path) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return Fail("no key " + path);
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof name;
    if (RegEnumKeyExA(k, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    RegDump(path + "\\" + name);
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    BYTE data[2048];
    DWORD nameLen = sizeof name, dataLen = sizeof data - 1, type = 0;
    if (RegEnumValueA(k, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS)
      break;
    data[dataLen] = 0;
    char head[512];
    std::snprintf(head, sizeof head, "%s\\%s=", path.c_str(), name);
    Out(std::string(head) + (type == REG_SZ ? reinterpret_cast<char*>(data) : "<not REG_SZ>"));
  }
  RegCloseKey(k);
  return 0;
}

// The program's fetch, done the same way, to show what the fixture's answer
// looks like once Wine's WinINet has handed it over.
int Fetch(const std::string& url) {
  HINTERNET net = InternetOpenA("zv-e2e", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!net) return Fail("InternetOpenA failed");
  HINTERNET h = InternetOpenUrlA(net, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
  if (!h) {
    InternetCloseHandle(net);
    Out("open-failed");
    return 1;
  }
  char buf[2049] = {};
  DWORD got = 0;
  InternetReadFile(h, buf, 2048, &got);
  InternetCloseHandle(h);
  InternetCloseHandle(net);
  Out("body[" + std::string(buf, got) + "]");
  return 0;
}

// A process token's elevation as "elevated=E type=T" (type 1 default,
// 2 full, 3 limited).
std::string Elevation(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return "no-token";
  TOKEN_ELEVATION e{};
  TOKEN_ELEVATION_TYPE type{};
  DWORD n = 0;
  GetTokenInformation(token, TokenElevation, &e, sizeof e, &n);
  GetTokenInformation(token, TokenElevationType, &type, sizeof type, &n);
  CloseHandle(token);
  char buf[64];
  std::snprintf(buf, sizeof buf, "elevated=%lu type=%d", e.TokenIsElevated, static_cast<int>(type));
  return buf;
}

// Starts a program with the limited token linked to ours, as a standard
// user's or an unelevated administrator's copy runs; does not wait.
int StartLimited(const std::string& commandLine) {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return Fail("no token");
  TOKEN_LINKED_TOKEN linked{};
  DWORD n = 0;
  const BOOL got = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &n);
  CloseHandle(own);
  if (!got) return Fail("no linked token");
  HANDLE primary = nullptr;
  const BOOL dup = DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                                    TokenPrimary, &primary);
  CloseHandle(linked.LinkedToken);
  if (!dup) return Fail("cannot duplicate the linked token");
  std::vector<wchar_t> line(commandLine.size() * 2 + 2, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, commandLine.c_str(), -1, line.data(), static_cast<int>(line.size()));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessAsUserW(primary, nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                       nullptr, &si, &pi);
  CloseHandle(primary);
  if (!ok) return Fail("CreateProcessAsUser failed");
  Out(std::to_string(pi.dwProcessId));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

// A value below HKCU read with the wide call, printed as the hex of its bytes.
// A value below HKEY_CURRENT_USER, or below HKEY_LOCAL_MACHINE for a path
// that starts with "HKLM\".
int RegGetWide(const std::string& path, const std::string& name) {
  HKEY root = HKEY_CURRENT_USER;
  std::string below = path;
  if (path.rfind("HKLM\\", 0) == 0) {
    root = HKEY_LOCAL_MACHINE;
    below = path.substr(5);
  }
  HKEY k;
  if (RegOpenKeyExA(root, below.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return Fail("no key " + path);
  std::vector<wchar_t> wname(name.size() + 1);
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wname.data(), static_cast<int>(wname.size()));
  BYTE data[4096];
  DWORD size = sizeof data, type = 0;
  const LONG rc = RegQueryValueExW(k, wname.data(), nullptr, &type, data, &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return Fail("no value " + name);
  std::string hex;
  char two[3];
  for (DWORD i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    hex += two;
  }
  Out(std::to_string(type) + " " + hex);
  return 0;
}

// The text of a message box the program shows, found by its owner.
HWND ProgramBox(HWND main) {
  const DWORD thread = GetWindowThreadProcessId(main, nullptr);
  HWND h = nullptr;
  while ((h = FindWindowExA(nullptr, h, "#32770", nullptr)) != nullptr)
    if (IsWindowVisible(h) && GetWindowThreadProcessId(h, nullptr) == thread) return h;
  return nullptr;
}

constexpr char kSyncing[] = "Synchronizing; please wait...";

DWORD Since(DWORD start) { return GetTickCount() - start; }

// One run by the button, from the click to its final status: "" when it did
// not begin or did not end within `secs`. A run has begun once its status
// text or its disabled button shows, or (a run too quick to be seen) once
// the before time has changed.
std::string OneSync(HWND main, double secs) {
  HWND button = Control(main, "Command1"), status = Control(main, "Label1"),
       before = Control(main, "Label4");
  if (!button || !status || !before) return "";
  std::string t, b0, b;
  ReadText(before, b0);
  PostMessageA(button, BM_CLICK, 0, 0);
  const DWORD start = GetTickCount(), limit = static_cast<DWORD>(secs * 1000);
  bool begun = false;
  while (Since(start) < limit) {
    // The run sets the status before it empties the before time, so the
    // status read after it is never older than the run it saw begin.
    const bool changed = ReadText(before, b) && b != b0;
    const bool got = ReadText(status, t);
    const bool enabled = IsWindowEnabled(button) != FALSE;
    if (changed || (got && (t == kSyncing || !enabled))) begun = true;
    if (begun && got && t != kSyncing && enabled) return t;
    Sleep(20);
  }
  return "";
}

// Asks the window for an answer every `intervalMs`, each within one second.
int Ping(HWND main, double secs, DWORD intervalMs) {
  const DWORD start = GetTickCount(), limit = static_cast<DWORD>(secs * 1000);
  int pings = 0, late = 0;
  DWORD worst = 0, worstAt = 0;
  while (Since(start) < limit) {
    const DWORD t0 = GetTickCount();
    DWORD_PTR r = 0;
    const bool answered = SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &r) != 0;
    const DWORD took = Since(t0);
    ++pings;
    if (!answered || took >= 1000) ++late;
    if (took > worst) {
      worst = took;
      worstAt = t0 - start;
    }
    if (took < intervalMs) Sleep(intervalMs - took);
  }
  // When the worst one was asked tells which step of a case held the window.
  char line[128];
  std::snprintf(line, sizeof line, "pings=%d late=%d worst=%lums at=%lums", pings, late,
                static_cast<unsigned long>(worst), static_cast<unsigned long>(worstAt));
  Out(line);
  return late == 0 ? 0 : 1;
}

void Usage() {
  std::fputs(
      "usage: driver COMMAND ...\n"
      "  find [secs]                  wait for the main window, print its handle\n"
      "  count                        main windows now\n"
      "  text NAME                    a control's text (WM_GETTEXT)\n"
      "  wait-text NAME TEXT secs     until the text is TEXT\n"
      "  wait-not NAME TEXT secs      until the text is something else\n"
      "  enabled NAME                 1 or 0\n"
      "  cursel NAME                  the combo box's selected index\n"
      "  select NAME INDEX            choose a combo box entry as a user would\n"
      "  click NAME                   post BM_CLICK\n"
      "  state                        visible= iconic= foreground=\n"
      "  tray EVENT                   post the tray callback (WM_MOUSEMOVE, x=EVENT)\n"
      "  pointer X Y                  post an ordinary pointer move at client pixel X, Y\n"
      "  popup                        1 if the program's popup menu is open\n"
      "  menu KEYS...                 open the tray menu and type: a letter, down, up, return, escape\n"
      "  tray-present                 1 if the program's icon is in the tray\n"
      "  scroll NAME up|down          an arrow click on a scroll bar\n"
      "  reg-set PATH NAME DATA       a REG_SZ value below HKCU\n"
      "  tray-icons                   icons in Wine's tray window\n"
      "  tray-selftest                check the presence test itself\n"
      "  text-selftest                check that a changing text is read whole\n"
      "  hold-mutex NAME SECS         hold a named mutex for SECS seconds\n"
      "  minimize | close             post SC_MINIMIZE / WM_CLOSE\n"
      "  wait-gone secs               until no main window exists\n"
      "  controls                     list the main window's children\n"
      "  layout [DPI]                 the scale, the frame, and each control's client rect\n"
      "                               (found at their places at DPI, else at the display's)\n"
      "  dpi-changed DPI              send WM_DPICHANGED as a move to a monitor at DPI would\n"
      "  icon-size NAME               the size of the icon a picture control holds\n"
      "  fetch URL                    one WinINet read, printed as body[...]\n"
      "  reg-dump PATH                REG_SZ values below HKCU\\PATH\n"
      "  reg-get-w PATH NAME          a value read with the wide call: type and hex bytes\n"
      "  reg-del PATH NAME            delete a value below HKCU\n"
      "  token                        this process's elevation, as Wine gives it\n"
      "  main-token                   the program's elevation\n"
      "  start-limited CMDLINE        start a program with the linked limited token\n"
      "  menu-open KEYS...            like menu, but leave it open\n"
      "  keys KEYS...                 post keys to the program's thread\n"
      "  focus                        the model name of the control with the focus\n"
      "  parent                       the file name of the program's parent process\n"
      "  pid                          the program's process id\n"
      "  focus-keys KEYS...           tab, escape or up, each to the focused control;\n"
      "                               the focus before and after each, a line each\n"
      "  box secs                     wait for the program's message box, print its texts\n"
      "  box-ok                       press its OK button\n"
      "  syncs N secs                 N runs by the button, one after another; each run's\n"
      "                               time and final status\n"
      "  ping secs interval-ms        WM_NULL at intervals, each given 1 s: late ones, worst\n"
      "  settle secs                  one WM_NULL given secs: the ms it took\n"
      "  click-until NAME LABEL TEXT secs  click, then ms until LABEL's text is TEXT\n"
      "  menu-hold secs               open the tray menu, keep it open, then escape\n"
      "  menu-item NAME               open the tray menu and choose the item NAME\n"
      "  resume                       post the news of a resume from sleep as a message\n"
      "  forge-command NAME HANDLE    post WM_COMMAND as control NAME's (a button's click,\n"
      "                               the list's change, a menu item's choice) naming HANDLE\n"
      "                               (hex, 0 for none, own for the control's own window)\n"
      "  post-app N WPARAM            post WM_APP+N with WPARAM to the main window\n"
      "  hammer NAME secs interval-ms post BM_CLICK at intervals; prints the clicks posted\n"
      "  tray-watch PATH SECS         a tray window before Wine's: each record the shell\n"
      "                               gets, one line in PATH (icon bits hashed), handed on\n"
      "  icon-bits EXE NAME SIZE      the bits of EXE's icon NAME at SIZE px, as tray-watch has them\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Places in real pixels, not those a scaled-down view of the window would give.
  using AwareFn = BOOL(WINAPI*)();
  if (auto aware = reinterpret_cast<AwareFn>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware"))))
    aware();
  if (argc < 2) {
    Usage();
    return 2;
  }
  std::string cmd = argv[1];
  std::vector<std::string> a(argv + 2, argv + argc);
  auto need = [&](size_t n) {
    if (a.size() < n) {
      Usage();
      std::exit(2);
    }
  };

  if (cmd == "tray-selftest") return TraySelfTest();
  if (cmd == "text-selftest") return TextSelfTest();
  if (cmd == "icon-bits") {
    need(3);
    return IconResourceBits(a[0], a[1], std::atoi(a[2].c_str()));
  }
  if (cmd == "tray-watch") {
    need(2);
    return TrayWatch(a[0], std::atof(a[1].c_str()));
  }
  if (cmd == "hold-mutex") {
    // Holds a named mutex for SECS seconds, as a process squatting the name would.
    need(2);
    HANDLE m = CreateMutexA(nullptr, TRUE, a[0].c_str());
    if (!m) return Fail("mutex not created");
    Out("held");
    Sleep(static_cast<DWORD>(std::atof(a[1].c_str()) * 1000));
    CloseHandle(m);
    return 0;
  }
  if (cmd == "fetch") {
    need(1);
    return Fetch(a[0]);
  }
  if (cmd == "reg-dump") {
    need(1);
    return RegDump(a[0]);
  }
  if (cmd == "reg-set") {
    need(3);
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, a[0].c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &k, nullptr) != ERROR_SUCCESS)
      return Fail("cannot create key " + a[0]);
    LONG r = RegSetValueExA(k, a[1].c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(a[2].c_str()),
                            static_cast<DWORD>(a[2].size() + 1));
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 0 : Fail("cannot set value " + a[1]);
  }
  if (cmd == "reg-get-w") {
    need(2);
    return RegGetWide(a[0], a[1]);
  }
  if (cmd == "reg-del") {
    need(2);
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, a[0].c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
      return Fail("no key " + a[0]);
    const LONG r = RegDeleteValueA(k, a[1].c_str());
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 0 : Fail("cannot delete " + a[1]);
  }
  if (cmd == "token") {
    Out(Elevation(GetCurrentProcess()));
    return 0;
  }
  if (cmd == "start-limited") {
    need(1);
    return StartLimited(a[0]);
  }
  if (cmd == "tray-icons") {
    Out(std::to_string(WineTrayIcons()));
    return 0;
  }
  if (cmd == "count") {
    Out(std::to_string(MainWindows().size()));
    return 0;
  }
  if (cmd == "find") {
    double secs = a.empty() ? 0 : std::atof(a[0].c_str());
    DWORD end = GetTickCount() + static_cast<DWORD>(secs * 1000);
    for (;;) {
      if (HWND h = MainWindow()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(h));
        Out(buf);
        return 0;
      }
      if (static_cast<LONG>(GetTickCount() - end) >= 0) return Fail("no main window");
      Sleep(100);
    }
  }
  if (cmd == "wait-gone") {
    need(1);
    DWORD end = GetTickCount() + static_cast<DWORD>(std::atof(a[0].c_str()) * 1000);
    while (MainWindow())
      if (static_cast<LONG>(GetTickCount() - end) >= 0) return Fail("window still there");
      else Sleep(100);
    return 0;
  }

  HWND main = MainWindow();
  if (!main) return Fail("no main window", 2);

  auto control = [&](const std::string& name) {
    HWND h = Control(main, name);
    if (!h) {
      Fail("no control " + name, 2);
      std::exit(2);
    }
    return h;
  };

  if (cmd == "text") {
    need(1);
    std::string t;
    if (!ReadText(control(a[0]), t)) return Fail("no answer to WM_GETTEXT");
    Out(t);
    return 0;
  }
  if (cmd == "wait-text" || cmd == "wait-not") {
    need(3);
    HWND h = control(a[0]);
    bool wantEqual = cmd == "wait-text";
    DWORD end = GetTickCount() + static_cast<DWORD>(std::atof(a[2].c_str()) * 1000);
    std::string t;
    for (;;) {
      bool got = ReadText(h, t);
      if (got && (t == a[1]) == wantEqual) {
        Out(t);
        return 0;
      }
      if (static_cast<LONG>(GetTickCount() - end) >= 0) {
        Out(t);
        return Fail("timed out; last text \"" + t + "\"");
      }
      Sleep(100);
    }
  }
  if (cmd == "enabled") {
    need(1);
    Out(IsWindowEnabled(control(a[0])) ? "1" : "0");
    return 0;
  }
  if (cmd == "cursel") {
    need(1);
    DWORD_PTR sel = 0;
    if (!SendMessageTimeoutA(control(a[0]), CB_GETCURSEL, 0, 0, SMTO_BLOCK, 3000, &sel))
      return Fail("no answer to CB_GETCURSEL");
    Out(std::to_string(static_cast<int>(sel)));
    return 0;
  }
  if (cmd == "select") {
    need(2);
    HWND combo = control(a[0]);
    int index = std::atoi(a[1].c_str());
    DWORD_PTR r = 0;
    SendMessageTimeoutA(combo, CB_SETCURSEL, index, 0, SMTO_BLOCK, 3000, &r);
    // A user's choice also tells the parent; CB_SETCURSEL alone does not.
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    return static_cast<int>(r) == index ? 0 : Fail("CB_SETCURSEL refused");
  }
  if (cmd == "click") {
    need(1);
    // Posted, not sent: a click that starts a run returns only when it ends.
    return PostMessageA(control(a[0]), BM_CLICK, 0, 0) ? 0 : Fail("post failed");
  }
  if (cmd == "state") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "visible=%d iconic=%d foreground=%d",
                  IsWindowVisible(main) ? 1 : 0, IsIconic(main) ? 1 : 0,
                  GetForegroundWindow() == main ? 1 : 0);
    Out(buf);
    return 0;
  }
  if (cmd == "tray") {
    need(1);
    // What the shell sends: the icon id in wParam, the mouse message as x.
    return PostMessageA(main, WM_MOUSEMOVE, kTrayId,
                        MAKELPARAM(std::atoi(a[0].c_str()), 0))
               ? 0
               : Fail("post failed");
  }
  if (cmd == "pointer") {
    need(2);
    // An ordinary pointer move over the client area, no button held.
    return PostMessageA(main, WM_MOUSEMOVE, 0, MAKELPARAM(std::atoi(a[0].c_str()), std::atoi(a[1].c_str())))
               ? 0
               : Fail("post failed");
  }
  if (cmd == "popup") {
    Out(VisiblePopupMenu(GetWindowThreadProcessId(main, nullptr)) ? "1" : "0");
    return 0;
  }
  if (cmd == "main-token") {
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return Fail("cannot open the program's process");
    Out(Elevation(process));
    CloseHandle(process);
    return 0;
  }
  if (cmd == "box") {
    need(1);
    DWORD end = GetTickCount() + static_cast<DWORD>(std::atof(a[0].c_str()) * 1000);
    HWND box = nullptr;
    while (!(box = ProgramBox(main)) && static_cast<LONG>(GetTickCount() - end) < 0) Sleep(100);
    if (!box) return Fail("no message box");
    char title[256] = {};
    GetWindowTextA(box, title, sizeof title);
    std::string text;
    HWND child = nullptr;
    while ((child = FindWindowExA(box, child, "Static", nullptr)) != nullptr) {
      char buf[1024] = {};
      GetWindowTextA(child, buf, sizeof buf);
      if (*buf) text += buf;
    }
    Out(std::string(title) + "|" + text);
    return 0;
  }
  if (cmd == "box-ok") {
    HWND box = ProgramBox(main);
    if (!box) return Fail("no message box");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
  }
  if (cmd == "keys") {
    return PostKeys(main, a);
  }
  if (cmd == "pid") {
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    Out(std::to_string(pid));
    return 0;
  }
  if (cmd == "parent") {
    // The program's parent process, by its file name: who started it.
    DWORD pid = 0, parent = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
      if (e.th32ProcessID == pid) parent = e.th32ParentProcessID;
    std::string name = "?";
    e.dwSize = sizeof e;
    for (BOOL ok = Process32First(snap, &e); ok && parent; ok = Process32Next(snap, &e))
      if (e.th32ProcessID == parent) name = e.szExeFile;
    CloseHandle(snap);
    Out(name);
    return 0;
  }
  if (cmd == "focus") {
    Out(FocusName(main));
    return 0;
  }
  if (cmd == "focus-keys") {
    return FocusKeys(main, a);
  }
  if (cmd == "menu" || cmd == "menu-open") {
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    if (!OpenTrayMenu(main, thread)) return Fail("no tray menu opened");
    Out("menu open");
    // The menu's own loop reads the thread's queue, so keys posted to the
    // main window reach it without any X keyboard focus.
    if (int code = PostKeys(main, a)) return code;
    if (cmd == "menu-open") return 0;
    return WaitTrayMenuClosed(thread);
  }
  if (cmd == "shell-restart") {
    // What a restarted shell does: it has forgotten every icon, then tells
    // every top-level window that the taskbar is back.
    NOTIFYICONDATAA nid;
    std::memset(&nid, 0, sizeof nid);
    nid.cbSize = kNotifyV1Size;
    nid.hWnd = main;
    nid.uID = kTrayId;
    if (!Shell_NotifyIconA(NIM_DELETE, &nid)) return Fail("the icon was not there to forget");
    if (TrayPresent(main)) return Fail("the icon is still known after it was forgotten");
    const UINT created = RegisterWindowMessageA("TaskbarCreated");
    return PostMessageA(main, created, 0, 0) ? 0 : 1;
  }
  if (cmd == "tray-present") {
    Out(TrayPresent(main) ? "1" : "0");
    return 0;
  }
  if (cmd == "scroll") {
    need(2);
    HWND bar = control(a[0]);
    WPARAM code = a[1] == "up" ? SB_LINEUP : SB_LINEDOWN;
    // What a click on an arrow sends to the bar's parent.
    PostMessageA(main, WM_VSCROLL, code, reinterpret_cast<LPARAM>(bar));
    PostMessageA(main, WM_VSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(bar));
    return 0;
  }
  if (cmd == "minimize") return PostMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0) ? 0 : 1;
  if (cmd == "close") return PostMessageA(main, WM_CLOSE, 0, 0) ? 0 : 1;
  if (cmd == "icon-size") {
    need(1);
    DWORD_PTR icon = 0;
    if (!SendMessageTimeoutA(control(a[0]), STM_GETICON, 0, 0, SMTO_BLOCK, 3000, &icon) || !icon)
      return Fail("no icon in " + a[0]);
    ICONINFO info{};
    if (!GetIconInfo(reinterpret_cast<HICON>(icon), &info)) return Fail("GetIconInfo refused");
    BITMAP bm{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    const long height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    Out(std::to_string(bm.bmWidth) + "x" + std::to_string(height));
    return 0;
  }
  if (cmd == "dpi-changed") {
    // What the system sends when the window moves to a monitor of another
    // scale: the new dpi and a suggested frame, in the program's own memory,
    // as Wine hands the pointer over unchanged.
    need(1);
    const int dpi = std::atoi(a[0].c_str());
    RECT r;
    GetWindowRect(main, &r);
    RECT frame{0, 0, zv::TwipsToPixels(zv::kClientWidthTwips, dpi), zv::TwipsToPixels(zv::kClientHeightTwips, dpi)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(main, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(main, GWL_EXSTYLE)));
    const RECT suggested{r.left, r.top, r.left + frame.right - frame.left, r.top + frame.bottom - frame.top};
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return Fail("cannot open the program's process");
    void* remote = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD_PTR got = 0;
    const bool sent = remote && WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr) &&
                      SendMessageTimeoutA(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                          reinterpret_cast<LPARAM>(remote), SMTO_BLOCK, 5000, &got);
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return sent ? 0 : Fail("WM_DPICHANGED not delivered");
  }
  if (cmd == "layout") {
    if (!a.empty()) g_assumedDpi = std::atoi(a[0].c_str());
    RECT frame, client;
    GetWindowRect(main, &frame);
    GetClientRect(main, &client);
    char line[160];
    std::snprintf(line, sizeof line, "dpi %d\nframe %ld %ld %ld %ld\nclient %ld %ld", WindowDpi(main),
                  frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                  client.right, client.bottom);
    Out(line);
    for (const auto& d : zv::kControls) {
      HWND h = d.kind == zv::Kind::Menu || d.kind == zv::Kind::MenuItem || d.kind == zv::Kind::Separator
                   ? nullptr
                   : Control(main, d.name);
      if (!h) continue;
      RECT r;
      GetWindowRect(h, &r);
      POINT tl{r.left, r.top};
      ScreenToClient(main, &tl);
      std::snprintf(line, sizeof line, "%s %ld %ld %ld %ld", d.name, tl.x, tl.y, r.right - r.left,
                    r.bottom - r.top);
      Out(line);
    }
    return 0;
  }
  if (cmd == "at" && a.size() >= 2) {
    // The visible child under a client point, as a user's click finds it:
    // its class and its text.
    POINT pt{std::atoi(a[0].c_str()), std::atoi(a[1].c_str())};
    HWND h = ChildWindowFromPointEx(main, pt, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    if (!h || h == main) {
      Out("none");
      return 1;
    }
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    std::string text;
    ReadText(h, text);
    Out(std::string(cls) + "|" + text);
    return 0;
  }
  if (cmd == "controls") {
    for (const auto& d : zv::kControls) {
      if (d.kind == zv::Kind::Menu || d.kind == zv::Kind::MenuItem ||
          d.kind == zv::Kind::Separator)
        continue;
      HWND h = Control(main, d.name);
      char cls[64] = "-";
      std::string t;
      if (h) {
        GetClassNameA(h, cls, sizeof cls);
        ReadText(h, t);
      }
      Out(std::string(d.name) + " " + cls + " \"" + t + "\"");
    }
    return 0;
  }
  if (cmd == "syncs") {
    need(2);
    const int n = std::atoi(a[0].c_str());
    const double secs = std::atof(a[1].c_str());
    int ok = 0;
    for (int i = 1; i <= n; ++i) {
      const DWORD t0 = GetTickCount();
      const std::string status = OneSync(main, secs);
      char head[48];
      std::snprintf(head, sizeof head, "run %d %lu ", i, static_cast<unsigned long>(Since(t0)));
      Out(head + (status.empty() ? std::string("<no end>") : status));
      if (status.empty()) return 1;
      ++ok;
      // A successful run yields twice more after its status is shown, and a
      // click taken there would be turned away.
      Sleep(300);
    }
    return ok == n ? 0 : 1;
  }
  if (cmd == "settle") {
    // Answered once the program's thread takes messages again.
    need(1);
    const DWORD start = GetTickCount();
    DWORD_PTR r = 0;
    const DWORD ms = static_cast<DWORD>(std::atof(a[0].c_str()) * 1000);
    if (!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, ms, &r)) return Fail("no answer");
    char line[32];
    std::snprintf(line, sizeof line, "%lu", static_cast<unsigned long>(Since(start)));
    Out(line);
    return 0;
  }
  if (cmd == "ping") {
    need(2);
    return Ping(main, std::atof(a[0].c_str()), static_cast<DWORD>(std::atoi(a[1].c_str())));
  }
  if (cmd == "click-until") {
    need(4);
    HWND button = control(a[0]), label = control(a[1]);
    const DWORD start = GetTickCount(), limit = static_cast<DWORD>(std::atof(a[3].c_str()) * 1000);
    if (!PostMessageA(button, BM_CLICK, 0, 0)) return Fail("post failed");
    std::string t;
    for (;;) {
      const bool got = ReadText(label, t);
      if (got && t == a[2]) {
        Out(std::to_string(Since(start)));
        return 0;
      }
      if (Since(start) >= limit) {
        Out(std::to_string(Since(start)));
        return Fail("timed out; last text \"" + t + "\"");
      }
      Sleep(20);
    }
  }
  if (cmd == "menu-item") {
    need(1);
    // Down once per item up to NAME, as the program builds the menu from the
    // window model: separators are passed over, greyed items and a closed
    // submenu's entry are not.
    int downs = 0;
    bool inMenu = false, found = false;
    for (const auto& d : zv::kControls) {
      if (d.id == zv::Ctl::mPopUpSys) { inMenu = true; continue; }
      if (!inMenu) continue;
      if (d.kind == zv::Kind::Menu) break;
      // A submenu's own rows lie under it, not in the menu.
      if (d.kind != zv::Kind::MenuItem && d.kind != zv::Kind::SubMenu &&
          d.kind != zv::Kind::CheckItem)
        continue;
      ++downs;
      if (a[0] == d.name) { found = true; break; }
    }
    if (!found) return Fail("no tray menu item " + a[0], 2);
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    if (!OpenTrayMenu(main, thread)) return Fail("no tray menu opened");
    for (int i = 0; i < downs; ++i) {
      PostKey(main, VK_DOWN);
      Sleep(150);
    }
    PostKey(main, VK_RETURN);
    return WaitTrayMenuClosed(thread);
  }
  if (cmd == "menu-hold") {
    need(1);
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    if (!OpenTrayMenu(main, thread)) return Fail("no tray menu opened");
    Out("menu open");
    Sleep(static_cast<DWORD>(std::atof(a[0].c_str()) * 1000));
    if (!VisiblePopupMenu(thread)) return Fail("the tray menu closed by itself");
    PostKey(main, VK_ESCAPE);
    return WaitTrayMenuClosed(thread);
  }
  if (cmd == "resume") {
    return PostMessageA(main, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0) ? 0 : Fail("post failed");
  }
  if (cmd == "forge-command") {
    need(2);
    const zv::ControlDef* d = DefByName(a[0]);
    if (!d) return Fail("no control " + a[0], 2);
    // The id as the program numbers its controls: the model's order from 1000.
    const int id = 1000 + static_cast<int>(d->id);
    const WORD code = d->kind == zv::Kind::DropDownList ? CBN_SELCHANGE : d->kind == zv::Kind::Button ? BN_CLICKED : 0;
    HWND handle = a[1] == "own" ? control(a[0])
                                : reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(a[1].c_str(), nullptr, 16)));
    return PostMessageA(main, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(handle)) ? 0
                                                                                                : Fail("post failed");
  }
  if (cmd == "post-app") {
    need(2);
    const UINT msg = WM_APP + static_cast<UINT>(std::atoi(a[0].c_str()));
    return PostMessageA(main, msg, static_cast<WPARAM>(std::atoi(a[1].c_str())), 0) ? 0 : Fail("post failed");
  }
  if (cmd == "hammer") {
    need(3);
    HWND button = control(a[0]);
    const DWORD start = GetTickCount(), limit = static_cast<DWORD>(std::atof(a[1].c_str()) * 1000);
    const DWORD every = static_cast<DWORD>(std::atoi(a[2].c_str()));
    int clicks = 0;
    while (Since(start) < limit) {
      if (PostMessageA(button, BM_CLICK, 0, 0)) ++clicks;
      Sleep(every);
    }
    Out(std::to_string(clicks));
    return 0;
  }
  Usage();
  return 2;
}
