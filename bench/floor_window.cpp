// The bench's floor for memory and start-up: a bare window of the same size
// and class styles as Form1, with child controls of the same kinds and sizes,
// the same pictures and one tray icon, and nothing else behind it.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstring>

#include "ui/window_model.h"

namespace {

constexpr char kClass[] = "ZvBench.FloorWindow";
constexpr char kCaption[] = "Zavavizu bench window";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

int Px(int twips) { return twips / zv::kTwipsPerPixel; }

NOTIFYICONDATAA g_tray;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    case WM_SIZE:
      if (w == SIZE_MINIMIZED) ShowWindow(h, SW_HIDE);  // into the tray, as the program does
      return 0;
    case WM_DESTROY:
      Shell_NotifyIconA(NIM_DELETE, &g_tray);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(h, m, w, l);
  }
}

void Child(HINSTANCE inst, HWND form, HFONT font, HWND tip, const zv::ControlDef& d) {
  const DWORD base = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  const DWORD tab = d.tabIndex >= 0 ? WS_TABSTOP : 0;
  const bool artwork = d.resource && std::strcmp(d.resource, "ARTWORK") == 0;
  const char* cls = nullptr;
  DWORD style = base, ex = 0;
  switch (d.kind) {
    case zv::Kind::Picture: cls = WC_STATICA; style |= artwork ? SS_BITMAP : SS_ICON; break;
    case zv::Kind::Label:
      cls = WC_STATICA;
      style |= SS_NOPREFIX | (d.align == zv::Align::Right ? SS_RIGHT : SS_LEFT) | (d.border ? WS_BORDER : 0);
      break;
    case zv::Kind::DropDownList: cls = WC_COMBOBOXA; style |= tab | CBS_DROPDOWNLIST | WS_VSCROLL; break;
    case zv::Kind::Button: cls = WC_BUTTONA; style |= tab | BS_PUSHBUTTON; break;
    case zv::Kind::TextBox: cls = WC_EDITA; style |= tab | ES_AUTOHSCROLL | (d.locked ? ES_READONLY : 0); ex = WS_EX_CLIENTEDGE; break;
    case zv::Kind::Shape: cls = WC_STATICA; style |= SS_OWNERDRAW; break;
    case zv::Kind::VScrollBar: cls = WC_SCROLLBARA; style |= tab | SBS_VERT; break;
    default: return;
  }
  int height = Px(d.height);
  if (d.kind == zv::Kind::DropDownList) height += 8 * height;
  HWND c = CreateWindowExA(ex, cls, d.caption, style, Px(d.left), Px(d.top), Px(d.width), height, form,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1000 + static_cast<int>(d.id))), inst,
                           nullptr);
  if (!c) return;
  SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (d.kind == zv::Kind::DropDownList)
    for (const char* host : zv::kServerHosts) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(host));
  if (d.kind == zv::Kind::VScrollBar) SetScrollRange(c, SB_CTL, zv::kScrollMin, zv::kScrollMax, FALSE);
  if (d.kind == zv::Kind::Picture && artwork) {
    auto bmp = static_cast<HBITMAP>(LoadImageA(inst, "ARTWORK", IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    SendMessageA(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
  } else if (d.kind == zv::Kind::Picture && d.resource) {
    auto icon = static_cast<HICON>(LoadImageA(inst, d.resource, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    SendMessageA(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    if (d.id == zv::Ctl::Image2) g_tray.hIcon = icon;
  }
  if (!d.enabled) EnableWindow(c, FALSE);
  if (d.toolTip && tip) {
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = form;
    ti.lpszText = const_cast<char*>(d.toolTip);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.uId = reinterpret_cast<UINT_PTR>(c);
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hIcon = static_cast<HICON>(LoadImageA(inst, "CLOCK", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageA(inst, "CLOCK", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClass;
  if (!RegisterClassExA(&wc)) return 1;
  RECT frame{0, 0, Px(zv::kClientWidthTwips), Px(zv::kClientHeightTwips)};
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  HWND form = CreateWindowExA(0, kClass, kCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, inst, nullptr);
  if (!form) return 1;
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg");
  ReleaseDC(nullptr, screen);
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr, inst, nullptr);
  for (const zv::ControlDef& d : zv::kControls) Child(inst, form, font, tip, d);

  // Shown, given its tray icon, then minimised into the tray: the program's start.
  ShowWindow(form, SW_SHOW);
  g_tray.cbSize = NOTIFYICONDATAA_V1_SIZE;
  g_tray.hWnd = form;
  g_tray.uID = 1;
  g_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  g_tray.uCallbackMessage = WM_MOUSEMOVE;
  std::strcpy(g_tray.szTip, "Zavavizu");
  if (!Shell_NotifyIconA(NIM_ADD, &g_tray)) return 1;
  ShowWindow(form, SW_MINIMIZE);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(form, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
