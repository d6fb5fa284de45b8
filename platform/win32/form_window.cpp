// Form1 as a real window: its class, its children built from the window
// model, and one window procedure that hands each message to a small handler.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/process.h"
#include "platform/win32/form_state.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resource_ids.h"
#include "ui/tray.h"

namespace zv::win32 {

HWND g_form = nullptr;
ControlState g_ctl[kControlCount];
std::deque<std::uint8_t> g_postedCommands;
plat::Pointer g_pointer = plat::Pointer::Arrow;
bool g_closing = false;
bool g_centred = false;
unsigned g_sizeEvents = 0;
int g_dpi = kBaseDpi;

namespace {

constexpr const char* kClassName = kFormClassName;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

HFONT g_font = nullptr;
HICON g_titleIcons[2] = {};  // the title bar's, at the window's scale: small, big
HWND g_tooltip = nullptr;
UINT g_taskbarCreated = 0;
UINT g_showRequest = 0;
HWND g_lastFocus = nullptr;  // the child that had the focus when we lost activation
bool g_loaded = false;  // events reach the logic only once its Load has begun

// A place or size of the window model at the window's scale.
int Px(int twips) { return TwipsToPixels(twips, g_dpi); }

// ---- display scale -------------------------------------------------------------

// Calls of later Windows versions, looked up at run time so that the program
// still starts where they are missing; it then keeps the system's scale.
struct DpiCalls {
  UINT(WINAPI* forWindow)(HWND) = nullptr;
  int(WINAPI* metricForDpi)(int, UINT) = nullptr;
  BOOL(WINAPI* adjustForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
};

template <typename F>
void Resolve(HMODULE module, const char* name, F& fn) {
  fn = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const DpiCalls& Dpi() {
  static const DpiCalls calls = [] {
    DpiCalls c;
    HMODULE user = GetModuleHandleA("user32.dll");
    Resolve(user, "GetDpiForWindow", c.forWindow);
    Resolve(user, "GetSystemMetricsForDpi", c.metricForDpi);
    Resolve(user, "AdjustWindowRectExForDpi", c.adjustForDpi);
    return c;
  }();
  return calls;
}

// The scale the system started this program at, the taskbar's.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}

int WindowDpi(HWND h) {
  const UINT dpi = Dpi().forWindow && h ? Dpi().forWindow(h) : 0;
  return dpi ? static_cast<int>(dpi) : SystemDpi();
}

int MetricAt(int index, int dpi) {
  if (Dpi().metricForDpi) return Dpi().metricForDpi(index, static_cast<UINT>(dpi));
  return MulDiv(GetSystemMetrics(index), dpi, SystemDpi());
}

// ---- building the window -----------------------------------------------------

HFONT DialogFont(int dpi, int points) {
  return CreateFontA(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg");
}

// Whether every fixed caption in sight, of a label or button, fits its line.
bool CaptionsFit(HDC screen, HFONT font) {
  HGDIOBJ old = SelectObject(screen, font);
  bool fit = true;
  for (const ControlDef& d : kControls) {
    if ((d.kind != Kind::Label && d.kind != Kind::Button) || !*d.caption || d.top >= kClientHeightTwips) continue;
    SIZE extent{};
    GetTextExtentPoint32A(screen, d.caption, static_cast<int>(std::strlen(d.caption)), &extent);
    const int room = Px(d.width) - MulDiv(d.kind == Kind::Button ? 8 : 2, g_dpi, kBaseDpi);
    if (extent.cx > room) fit = false;
  }
  SelectObject(screen, old);
  return fit;
}

// The layout was made for the 8-point dialog font, at the window's scale.
// Where the system stands in a wider face for it, a smaller size keeps every
// caption on its line.
HFONT MakeDialogFont() {
  HDC screen = GetDC(nullptr);
  HFONT font = nullptr;
  for (int points = 8; points >= 6 && !font; --points) {
    HFONT f = DialogFont(g_dpi, points);
    if (f && (points == 6 || CaptionsFit(screen, f))) font = f;
    else if (f) DeleteObject(f);
  }
  ReleaseDC(nullptr, screen);
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

struct ChildClass {
  const char* cls;
  DWORD style;
  DWORD exStyle;
};

ChildClass ClassFor(const ControlDef& d) {
  const DWORD base = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  const DWORD tab = IsTabStop(d) ? WS_TABSTOP : 0;
  switch (d.kind) {
    case Kind::Picture:
      return {WC_STATICA, base | (d.resource && std::string(d.resource) == kArtworkName ? SS_BITMAP : SS_ICON), 0};
    case Kind::Label:
      return {WC_STATICA,
              base | SS_NOPREFIX | (d.align == Align::Right ? SS_RIGHT : SS_LEFT) | (d.border ? WS_BORDER : 0), 0};
    case Kind::DropDownList:
      return {WC_COMBOBOXA, base | tab | CBS_DROPDOWNLIST | WS_VSCROLL, 0};
    case Kind::Button:
      return {WC_BUTTONA, base | tab | BS_PUSHBUTTON, 0};
    case Kind::TextBox:
      return {WC_EDITA, base | tab | ES_AUTOHSCROLL | (d.locked ? ES_READONLY : 0), WS_EX_CLIENTEDGE};
    case Kind::Shape:
      return {WC_STATICA, base | SS_OWNERDRAW, 0};
    case Kind::VScrollBar:
      return {WC_SCROLLBARA, base | tab | SBS_VERT, 0};
    default:
      return {nullptr, 0, 0};
  }
}

// A combo box's window height is its dropped-down height.
int WindowHeight(const ControlDef& d) {
  const int height = Px(d.height);
  return d.kind == Kind::DropDownList ? 9 * height : height;
}

// The buttons' own procedure, under ButtonProc.
WNDPROC g_buttonProc = nullptr;

// A button redraws itself at once when enabled or disabled. While the form is
// hidden nobody sees it, and the form paints all of itself when it is shown
// again, so the redraw is left out then: each run enables and disables two
// buttons at each end, and under Wine each redraw costs a tenth of a
// millisecond. The enabled state itself is the window's, set either way.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ENABLE && g_form && !IsWindowVisible(g_form)) return 0;
  return CallWindowProcW(g_buttonProc, hwnd, msg, wParam, lParam);
}

HWND CreateChild(HINSTANCE instance, const ControlDef& d) {
  const ChildClass k = ClassFor(d);
  if (!k.cls) return nullptr;
  HWND h = CreateWindowExA(k.exStyle, k.cls, d.caption, k.style, Px(d.left), Px(d.top), Px(d.width),
                           WindowHeight(d), g_form, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(d.id))),
                           instance, nullptr);
  if (h && d.kind == Kind::Button) {
    const auto was = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ButtonProc)));
    if (!g_buttonProc) g_buttonProc = was;
  }
  return h;  // its font comes with the layout
}

// Each picture as drawn for the scale, or the next larger one made to fit.
void LoadArtwork(HINSTANCE instance, ControlState& s) {
  const ArtworkScale* pick = &kArtworks[std::size(kArtworks) - 1];
  for (const ArtworkScale& a : kArtworks)
    if (a.dpi >= g_dpi) {
      pick = &a;
      break;
    }
  const ControlDef& d = Def(Ctl::Image3);
  const bool drawn = pick->dpi == g_dpi;
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(instance, pick->name, IMAGE_BITMAP, drawn ? 0 : Px(d.width),
                                                   drawn ? 0 : Px(d.height), LR_DEFAULTCOLOR));
  if (!bitmap) return;
  HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
      SendMessageA(s.hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (old && old != s.bitmap) DeleteObject(old);
  if (s.bitmap) DeleteObject(s.bitmap);
  s.bitmap = bitmap;
}

// The title bar's icons at the window's scale.
void SetTitleIcons(HINSTANCE instance) {
  const int sizes[2] = {MetricAt(SM_CXSMICON, g_dpi), MetricAt(SM_CXICON, g_dpi)};
  for (int big = 0; big < 2; ++big) {
    HICON icon = static_cast<HICON>(LoadImageA(instance, kClockName, IMAGE_ICON, sizes[big], sizes[big], LR_DEFAULTCOLOR));
    if (!icon) continue;
    SendMessageA(g_form, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (g_titleIcons[big]) DestroyIcon(g_titleIcons[big]);
    g_titleIcons[big] = icon;
  }
}

void FillChild(HINSTANCE instance, const ControlDef& d, ControlState& s) {
  switch (d.kind) {
    case Kind::DropDownList:
      for (int i = 0; i < s.entryCount; ++i)
        SendMessageA(s.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.entries[i]));
      SendMessageA(s.hwnd, CB_SETCURSEL, static_cast<WPARAM>(s.listIndex), 0);
      break;
    case Kind::VScrollBar:
      SetScrollRange(s.hwnd, SB_CTL, kScrollMin, kScrollMax, FALSE);
      SetScrollPos(s.hwnd, SB_CTL, s.value, TRUE);
      break;
    case Kind::Picture:
      if (d.resource && std::string(d.resource) == kArtworkName) {
        // at the window's scale, by LayOut
      } else if (d.resource) {
        // The tray shows these pictures, so each holds the small clock face at
        // the taskbar's scale, and each its own handle: a swap names a
        // different icon.
        const int size = MetricAt(SM_CXSMICON, SystemDpi());
        s.icon = static_cast<HICON>(LoadImageA(instance, d.resource, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        SendMessageA(s.hwnd, STM_SETICON, reinterpret_cast<WPARAM>(s.icon), 0);
      }
      break;
    default:
      break;
  }
  if (!s.enabled) EnableWindow(s.hwnd, FALSE);
}

// Tab moves along the z-order: the controls that take the focus come first,
// in tab order, and the artwork lies below everything it touches.
void OrderChildren() {
  std::vector<const ControlDef*> order;
  for (const ControlDef& d : kControls)
    if (State(d.id).hwnd) order.push_back(&d);
  std::stable_sort(order.begin(), order.end(), [](const ControlDef* a, const ControlDef* b) {
    auto rank = [](const ControlDef* d) {
      if (d->tabIndex >= 0) return d->tabIndex;
      return d->kind == Kind::Picture ? 2000 : 1000;
    };
    return rank(a) < rank(b);
  });
  HWND after = HWND_TOP;
  for (const ControlDef* d : order) {
    HWND h = State(d->id).hwnd;
    SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = h;
  }
}

void AddToolTip(HWND tip, const TOOLINFOA& proto) {
  TOOLINFOA ti = proto;
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

// The form's rectangle tool of a control's tip: the control's place in the
// client area, at the window's scale.
TOOLINFOA RectTool(const ControlDef& d) {
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = g_form;
  ti.uFlags = 0;  // the message loop relays the pointer to the tips (RelayToTips)
  ti.uId = static_cast<UINT_PTR>(IdOf(d.id));
  ti.rect = {Px(d.left), Px(d.top), Px(d.left + d.width), Px(d.top + d.height)};
  return ti;
}

// Each button with a tip gets it twice: as a window tool while enabled, and
// as a rectangle of the form, which gets the pointer while it is disabled.
void CreateToolTips(HINSTANCE instance) {
  g_tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, g_form, nullptr,
                              instance, nullptr);
  if (!g_tooltip) return;
  for (const ControlDef& d : kControls) {
    if (!d.toolTip || !State(d.id).hwnd) continue;
    TOOLINFOA ti = RectTool(d);
    ti.lpszText = const_cast<char*>(d.toolTip);
    TOOLINFOA own = ti;
    own.uFlags = TTF_IDISHWND;
    own.uId = reinterpret_cast<UINT_PTR>(State(d.id).hwnd);
    AddToolTip(g_tooltip, own);
    AddToolTip(g_tooltip, ti);
  }
}

// The rectangles of the tips of disabled buttons, at the window's scale.
void PlaceToolRects() {
  if (!g_tooltip) return;
  for (const ControlDef& d : kControls) {
    if (!d.toolTip || !State(d.id).hwnd) continue;
    TOOLINFOA ti = RectTool(d);
    SendMessageA(g_tooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

// The frame around a client area of the model's size, at the window's scale.
SIZE FrameSize() {
  RECT frame{0, 0, Px(kClientWidthTwips), Px(kClientHeightTwips)};
  if (Dpi().adjustForDpi) Dpi().adjustForDpi(&frame, kFormStyle, FALSE, 0, static_cast<UINT>(g_dpi));
  else AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Places every child, the font and the pictures from the model at `dpi`: once
// when the window is made, and again whenever it moves to another scale.
void LayOut(int dpi) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  g_dpi = dpi;
  HFONT oldFont = g_font;
  g_font = MakeDialogFont();
  for (const ControlDef& d : kControls) {
    HWND h = State(d.id).hwnd;
    if (!h) continue;
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
    SetWindowPos(h, nullptr, Px(d.left), Px(d.top), Px(d.width), WindowHeight(d),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (oldFont && oldFont != g_font && oldFont != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(oldFont);
  if (State(Ctl::Image3).hwnd) LoadArtwork(instance, State(Ctl::Image3));
  SetTitleIcons(instance);
  PlaceToolRects();
  // Moved children keep the bits they had; each draws itself again in its font.
  RedrawWindow(g_form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// ---- message handlers --------------------------------------------------------

std::int16_t ButtonBits(WPARAM keys) {
  return static_cast<std::int16_t>(((keys & MK_LBUTTON) ? 1 : 0) | ((keys & MK_RBUTTON) ? 2 : 0) |
                                   ((keys & MK_MBUTTON) ? 4 : 0));
}
std::int16_t ShiftBits(WPARAM keys) {
  return static_cast<std::int16_t>(((keys & MK_SHIFT) ? 1 : 0) | ((keys & MK_CONTROL) ? 2 : 0) |
                                   (GetKeyState(VK_MENU) < 0 ? 4 : 0));
}

// The tray's callback is this message too, with its mouse message number
// where x would be, handed over in twips at the window's scale like any x.
// Above 100 % the client reaches past pixel 512, so a pointer move there
// could read as a tray click: only the tray's own callback (the icon's id as
// keys, 0 as y) is let through at those places.
void OnMouseMove(WPARAM keys, LPARAM pos) {
  const short x = static_cast<short>(LOWORD(pos));
  const short y = static_cast<short>(HIWORD(pos));
  const bool fromTray = keys == TrayData.uID && y == 0;
  if (!fromTray && x >= WM_LBUTTONDOWN && x <= WM_RBUTTONDBLCLK) return;
  Form1::Form_MouseMove(ButtonBits(keys), ShiftBits(keys), static_cast<float>(PixelsToTwips(x, g_dpi)),
                        static_cast<float>(PixelsToTwips(y, g_dpi)));
}

// Moved to a monitor of another scale, or the scale changed: the suggested
// frame keeps the window where it was, and the layout follows.
void OnDpiChanged(int dpi, const RECT& suggested) {
  SetWindowPos(g_form, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut(dpi);
}

// Commands come only from the window's own children, which send them on
// this thread; one sent from another thread or process, or naming a window
// that is not the control's own, is dropped, and nothing is asked of the
// window it names. The dialog manager sends Esc as IDCANCEL, which no
// control has. The tray menu's choice is returned by the menu itself, so no
// command message stands for a menu item.
void OnCommand(int id, int code, HWND from) {
  if (InSendMessage()) return;
  if (id == IDCANCEL && !from) {
    Form1::Form_KeyEscape();
    return;
  }
  const Ctl c = CtlOfId(id);
  if (c == Ctl::Count || !from || from != State(c).hwnd) return;
  const Kind kind = Def(c).kind;
  if (kind == Kind::Button && code == BN_CLICKED) {
    if (State(c).enabled) Form1::Click(c);
  } else if (kind == Kind::DropDownList && code == CBN_SELCHANGE) {
    const int index = static_cast<int>(SendMessageA(from, CB_GETCURSEL, 0, 0));
    if (index == State(c).listIndex) return;
    State(c).listIndex = index;
    Form1::Click(c);
  }
}

// ---- resume from sleep ---------------------------------------------------------

// The system's news of a resume comes by a call of its own, never as a
// message, which any process could post. The callback runs on a thread of
// the system's; it marks the news and wakes the window's thread.
std::atomic<bool> g_resumed{false};
HANDLE g_resumeRegistration = nullptr;

ULONG CALLBACK OnPowerEvent(PVOID, ULONG type, PVOID) {
  if (type == PBT_APMRESUMEAUTOMATIC) {
    g_resumed = true;
    if (HWND form = g_form) PostMessageA(form, kResumedMessage, 0, 0);
  }
  return 0;
}

// Where the system lacks the call (before Windows 8) no run follows a resume;
// the period's runs and the network's return still come.
void ListenForResume() {
  struct Subscribe {
    ULONG(CALLBACK* callback)(PVOID, ULONG, PVOID);
    PVOID context;
  };
  static Subscribe subscribe{OnPowerEvent, nullptr};
  constexpr DWORD kNotifyCallback = 2;  // DEVICE_NOTIFY_CALLBACK
  using RegisterFn = HANDLE(WINAPI*)(HANDLE, DWORD);
  const auto registerFn = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "RegisterSuspendResumeNotification")));
  if (registerFn) g_resumeRegistration = registerFn(&subscribe, kNotifyCallback);
}

void StopListeningForResume() {
  if (!g_resumeRegistration) return;
  using UnregisterFn = BOOL(WINAPI*)(HANDLE);
  const auto unregisterFn = reinterpret_cast<UnregisterFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "UnregisterSuspendResumeNotification")));
  if (unregisterFn) unregisterFn(g_resumeRegistration);
  g_resumeRegistration = nullptr;
}

void OnVScroll(int request, int thumb, HWND bar) {
  const Ctl c = CtlOfId(GetDlgCtrlID(bar));
  if (c == Ctl::Count || Def(c).kind != Kind::VScrollBar) return;
  int value = State(c).value;
  switch (request) {
    case SB_LINEUP: case SB_PAGEUP: --value; break;
    case SB_LINEDOWN: case SB_PAGEDOWN: ++value; break;
    case SB_TOP: value = kScrollMin; break;
    case SB_BOTTOM: value = kScrollMax; break;
    case SB_THUMBPOSITION: value = thumb; break;
    default: return;
  }
  plat::SetScrollValue(c, std::clamp(value, kScrollMin, kScrollMax));
}

LRESULT OnCtlColorStatic(HDC dc, HWND child) {
  const bool statusBox = child == State(Ctl::Label1).hwnd;
  const int back = statusBox ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(dc, GetSysColor(statusBox ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(back));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
}

// The progress lamps: a plain filled rectangle, no border line.
void OnDrawItem(const DRAWITEMSTRUCT& item) {
  const Ctl c = CtlOfId(static_cast<int>(item.CtlID));
  if (c == Ctl::Count || Def(c).kind != Kind::Shape) return;
  const int color = State(c).fill == plat::SysColor::Highlight ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(color));
}

// Like a dialog: the focus goes back to the control that had it, or to the
// first in the tab order, rather than to the window itself.
bool OnActivate(int state, bool minimized) {
  if (state == WA_INACTIVE) {
    HWND focus = GetFocus();
    g_lastFocus = focus && IsChild(g_form, focus) ? focus : nullptr;
    return false;
  }
  if (minimized) return false;
  HWND target = Alive(g_lastFocus) && IsWindowEnabled(g_lastFocus) ? g_lastFocus
                                                                    : GetNextDlgTabItem(g_form, nullptr, FALSE);
  if (!target) return false;
  ::SetFocus(target);
  return true;
}

void OnSize() {
  ++g_sizeEvents;
  Form1::Form_Resize();
}

bool OnSetCursor() {
  if (g_pointer != plat::Pointer::Hourglass) return false;
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  return true;
}

void OnDestroy() {
  StopListeningForResume();
  g_form = nullptr;
  for (HICON& icon : g_titleIcons) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
  for (ControlState& s : g_ctl) s.hwnd = nullptr;
  g_tooltip = nullptr;
  g_lastFocus = nullptr;
  PostQuitMessage(0);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_loaded && msg != WM_DESTROY) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (g_taskbarCreated != 0 && msg == g_taskbarCreated) {
    if (!g_closing) ReAddTrayIcon();
    return 0;
  }
  if (g_showRequest != 0 && msg == g_showRequest) {
    if (!g_closing) Form1::Form_ShowRequest();
    return 0;
  }
  switch (msg) {
    case WM_MOUSEMOVE: OnMouseMove(wParam, lParam); return 0;
    case kPostedCommandMessage:
      if (!g_closing && !g_postedCommands.empty()) {
        const std::uint8_t command = g_postedCommands.front();
        g_postedCommands.pop_front();
        Form1::PostedCommand(command);
      }
      return 0;
    case kNetworkChangedMessage:
      if (!g_closing) Form1::Form_NetworkChanged();
      return 0;
    case kResumedMessage:
      if (g_resumed.exchange(false) && !g_closing) Form1::Form_Resume();
      return 0;
    case kElevatedMessage:
      if (!g_closing) OnElevatedMessage();
      return 0;
    // The system menu and a move or resize run loops of their own.
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE: EnterForeignLoop(); break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE: LeaveForeignLoop(); break;
    case kSocketMessage:
      // Only the network calls' own state changes here, so even while closing.
      OnSocketMessage(wParam, lParam);
      return 0;
    case WM_SIZE: OnSize(); return 0;
    case WM_DPICHANGED:
      if (lParam) OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_VSCROLL: OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_CTLCOLORSTATIC: return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_ACTIVATE:
      if (OnActivate(LOWORD(wParam), HIWORD(wParam) != 0)) return 0;
      break;
    case WM_SETCURSOR:
      if (OnSetCursor()) return TRUE;
      break;
    case WM_CLOSE: CloseForm(); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wParam) CloseForm();
      return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

Ctl CtlOfId(int id) {
  const int index = id - kIdBase;
  return index >= 0 && index < kControlCount ? static_cast<Ctl>(index) : Ctl::Count;
}

bool CreateForm(HINSTANCE instance) {
  for (const ControlDef& d : kControls) {
    ControlState& s = State(d.id);
    s = ControlState{};
    s.text = d.caption;
    s.enabled = d.enabled;
    if (d.kind == Kind::VScrollBar) s.value = kScrollInitial;
    if (d.kind == Kind::DropDownList) s.text.clear();
  }

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(LoadImageA(instance, kClockName, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageA(instance, kClockName, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExA(&wc)) return false;

  // Made at the system's scale, then sized for the scale of the monitor it
  // landed on.
  g_dpi = SystemDpi();
  const SIZE first = FrameSize();
  g_form = CreateWindowExA(0, kClassName, kFormCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, first.cx,
                           first.cy, nullptr, nullptr, instance, nullptr);
  if (!g_form) return false;
  g_dpi = WindowDpi(g_form);
  const SIZE frame = FrameSize();
  SetWindowPos(g_form, nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  for (const ControlDef& d : kControls) {
    ControlState& s = State(d.id);
    s.hwnd = CreateChild(instance, d);
    if (s.hwnd) FillChild(instance, d, s);
  }
  OrderChildren();
  CreateToolTips(instance);
  LayOut(g_dpi);
  g_taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
  // An elevated window's message filter keeps out the restarted shell's
  // announcement, which comes from a lower level; without it the icon
  // would not come back.
  if (g_taskbarCreated != 0 && plat::IsElevated())
    ChangeWindowMessageFilterEx(g_form, g_taskbarCreated, MSGFLT_ALLOW, nullptr);
  // A second start from the Start menu is not elevated; all it may ask is
  // that the window be shown.
  g_showRequest = RegisterWindowMessageA(kShowRequestMessageName);
  if (g_showRequest != 0 && plat::IsElevated())
    ChangeWindowMessageFilterEx(g_form, g_showRequest, MSGFLT_ALLOW, nullptr);
  ListenForResume();
  g_loaded = true;
  return true;
}

namespace {
// The pointer messages a tip control acts on.
bool IsTipPointerMessage(UINT m) {
  switch (m) {
    case WM_MOUSEMOVE: case WM_NCMOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
      return true;
    default:
      return false;
  }
}

// Whether the tips have a tool at `h`: the form (the rectangles of disabled
// buttons) or a button with a tip.
bool HasTipTools(HWND h) {
  if (h == g_form) return true;
  for (const ControlDef& d : kControls)
    if (d.toolTip && State(d.id).hwnd == h) return true;
  return false;
}

// The tips see the pointer's moves and clicks over their tools as the queue
// brings them. Subclassed by the tip control instead, the form and its buttons
// would pass every message they get through its hook, which under Wine asks
// the server each time: a click of "Synchronize now" took 1.2 ms more, and
// each run's enabling and disabling of the buttons 1 ms more.
void RelayToTips(const MSG& msg) {
  if (!g_tooltip || !IsTipPointerMessage(msg.message) || !HasTipTools(msg.hwnd)) return;
  MSG copy = msg;
  SendMessageA(g_tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&copy));
}
}  // namespace

void DispatchOne(MSG& msg) {
  RelayToTips(msg);
  if (Alive(g_form) && IsDialogMessageA(g_form, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void CloseForm() { plat::UnloadForm(); }

}  // namespace zv::win32
