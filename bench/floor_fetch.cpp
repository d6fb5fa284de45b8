// The bench's floor for a sync run: a window with one button and one status
// label where Form1 has "Synchronize now" and the status box. A click fetches
// the daytime line once, bare, on the window's thread, and shows a final text.
//   floor_fetch.exe winsock|wininet|winsock-tray HOST
// winsock: resolve, connect to port 13, send nothing, receive until the
// server closes or 2048 bytes came, close. wininet: one read of
// "http://HOST:13/" as the program's first transport did it. winsock-tray:
// the winsock fetch between two swaps of a tray icon's picture, as a run does.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <wininet.h>

#include <cstring>
#include <string>

#include "ui/window_model.h"

namespace {

constexpr int kButtonId = 1001, kLabelId = 1002;
constexpr int kBufferSize = 2048;
bool g_wininet = false;
bool g_tray = false;
NOTIFYICONDATAA g_icon;
std::string g_host;
HWND g_label = nullptr;

int Px(int twips) { return twips / zv::kTwipsPerPixel; }

int FetchWinsock(char* buf) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(g_host.c_str(), "13", &hints, &found) != 0 || !found) return -1;
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int got = -1;
  if (s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
    got = 0;
    for (;;) {
      const int n = recv(s, buf + got, kBufferSize - got, 0);
      if (n <= 0) break;
      got += n;
      if (got == kBufferSize) break;
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  freeaddrinfo(found);
  return got;
}

int FetchWininet(char* buf) {
  HINTERNET net = InternetOpenA("Zavavizu", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!net) return -1;
  const std::string url = "http://" + g_host + ":13/";
  HINTERNET h = InternetOpenUrlA(net, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
  int got = -1;
  if (h) {
    DWORD n = 0;
    InternetReadFile(h, buf, kBufferSize, &n);
    got = static_cast<int>(n);
    InternetCloseHandle(h);
  }
  InternetCloseHandle(net);
  return got;
}

void SwapIcon(bool busy) {
  if (!g_tray) return;
  g_icon.uFlags = NIF_ICON;
  g_icon.hIcon = LoadIcon(nullptr, busy ? IDI_WINLOGO : IDI_APPLICATION);
  Shell_NotifyIconA(NIM_MODIFY, &g_icon);
}

void Run() {
  SwapIcon(true);
  SetWindowTextA(g_label, "Synchronizing; please wait...");
  char buf[kBufferSize];
  const int got = g_wininet ? FetchWininet(buf) : FetchWinsock(buf);
  SwapIcon(false);
  SetWindowTextA(g_label, got > 0 ? "Successful synchronization!" : "Cannot find host!");
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == kButtonId && HIWORD(w) == BN_CLICKED) {
    Run();
    return 0;
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) return 2;
  g_wininet = std::wcscmp(argv[1], L"wininet") == 0;
  g_tray = std::wcscmp(argv[1], L"winsock-tray") == 0;
  char host[256] = {};
  WideCharToMultiByte(CP_ACP, 0, argv[2], -1, host, sizeof host - 1, nullptr, nullptr);
  g_host = host;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;

  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "ZvBench.FloorFetch";
  RegisterClassA(&wc);
  const char* caption = g_wininet ? "Zavavizu bench fetch wininet"
                        : g_tray  ? "Zavavizu bench fetch winsock-tray"
                                  : "Zavavizu bench fetch winsock";
  HWND form = CreateWindowA(wc.lpszClassName, caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                            CW_USEDEFAULT, Px(zv::kClientWidthTwips), Px(zv::kClientHeightTwips), nullptr, nullptr,
                            inst, nullptr);
  if (!form) return 1;
  const zv::ControlDef& b = zv::Def(zv::Ctl::Command1);
  const zv::ControlDef& t = zv::Def(zv::Ctl::Label1);
  CreateWindowA("BUTTON", b.caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, Px(b.left), Px(b.top), Px(b.width),
                Px(b.height), form, reinterpret_cast<HMENU>(kButtonId), inst, nullptr);
  g_label = CreateWindowA("STATIC", "Ready", WS_CHILD | WS_VISIBLE | WS_BORDER, Px(t.left), Px(t.top),
                          Px(t.width), Px(t.height), form, reinterpret_cast<HMENU>(kLabelId), inst, nullptr);
  if (g_tray) {
    g_icon.cbSize = NOTIFYICONDATAA_V1_SIZE;
    g_icon.hWnd = form;
    g_icon.uID = 1;
    g_icon.uFlags = NIF_ICON | NIF_TIP;
    g_icon.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    lstrcpyA(g_icon.szTip, "bench");
    Shell_NotifyIconA(NIM_ADD, &g_icon);
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (g_tray) Shell_NotifyIconA(NIM_DELETE, &g_icon);
  WSACleanup();
  return 0;
}
