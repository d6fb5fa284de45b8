// The window operations the logic calls on Form1 and its controls, over the
// real child windows; each raises the events its Windows counterpart raises.
#include "platform/win32/form_state.h"

namespace zv::plat {

using win32::Alive;
using win32::State;
using win32::g_form;

void SetText(Ctl c, const std::string& text) {
  auto& s = State(c);
  if (s.text == text) return;  // the window already shows it
  s.text = text;
  if (Def(c).kind == Kind::DropDownList) return;  // a list's text is its selection
  if (Alive(s.hwnd)) SetWindowTextA(s.hwnd, text.c_str());
}

std::string GetText(Ctl c) {
  const auto& s = State(c);
  if (Def(c).kind == Kind::DropDownList)
    return s.listIndex >= 0 && s.listIndex < s.entryCount ? s.entries[s.listIndex] : std::string();
  return s.text;
}

void SetEnabled(Ctl c, bool enabled) {
  auto& s = State(c);
  if (s.enabled == enabled) return;
  s.enabled = enabled;
  if (Alive(s.hwnd)) EnableWindow(s.hwnd, enabled ? TRUE : FALSE);
}

bool IsEnabled(Ctl c) { return State(c).enabled; }

// Menu items have no window: the mark is kept and drawn when the menu opens.
void SetChecked(Ctl item, bool checked) { State(item).checked = checked; }
bool IsChecked(Ctl item) { return State(item).checked; }

void SetShown(Ctl item, bool shown) { State(item).shown = shown; }
bool IsShown(Ctl item) { return State(item).shown; }
void SetShield(Ctl item, bool shield) { State(item).shield = shield; }
bool HasShield(Ctl item) { return State(item).shield; }

namespace {
// The system's shield at the small-icon size, as the menu's bitmap; made
// once. Null where the system has none.
HBITMAP ShieldBitmap() {
  static HBITMAP bitmap = nullptr;
  static bool tried = false;
  if (tried) return bitmap;
  tried = true;
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  constexpr WORD kShieldIcon = 32518;  // IDI_SHIELD
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kShieldIcon), IMAGE_ICON, cx, cy, LR_SHARED));
  if (!icon) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawIconEx(dc, 0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
  }
  DeleteDC(dc);
  return bitmap;
}
}  // namespace

void SetFillColor(Ctl shape, SysColor color) {
  auto& s = State(shape);
  if (s.fill == color) return;
  s.fill = color;
  // The lamps lie in the hidden strip: a repaint there would never be seen,
  // and a window that is shown again paints all of itself anyway.
  if (Alive(s.hwnd) && Def(shape).top < kClientHeightTwips && IsWindowVisible(s.hwnd))
    InvalidateRect(s.hwnd, nullptr, FALSE);
}

int ListCount(Ctl list) { return State(list).entryCount; }
int ListIndex(Ctl list) { return State(list).listIndex; }

void SetListIndex(Ctl list, int index) {
  auto& s = State(list);
  if (index < -1 || index >= s.entryCount) index = -1;
  if (s.listIndex == index) return;
  s.listIndex = index;
  if (Alive(s.hwnd)) SendMessageA(s.hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  Form1::Click(list);
}

void SetListEntries(Ctl list, const char* const* entries, int count, int index) {
  auto& s = State(list);
  if (index < -1 || index >= count) index = -1;
  s.entries = entries;
  s.entryCount = count;
  s.listIndex = index;
  if (!Alive(s.hwnd)) return;
  SendMessageA(s.hwnd, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) SendMessageA(s.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i]));
  SendMessageA(s.hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ScrollValue(Ctl bar) { return State(bar).value; }

void SetScrollValue(Ctl bar, int value) {
  auto& s = State(bar);
  if (value < kScrollMin) value = kScrollMin;
  if (value > kScrollMax) value = kScrollMax;
  if (s.value == value) return;
  s.value = value;
  if (Alive(s.hwnd)) SetScrollPos(s.hwnd, SB_CTL, value, TRUE);
  Form1::Change(bar);
}

namespace {
void CentreOnce() {
  if (win32::g_centred || !Alive(g_form)) return;
  win32::g_centred = true;
  RECT work{}, frame{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(g_form, &frame);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  SetWindowPos(g_form, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

void ShowForm() {
  if (!Alive(g_form)) return;
  CentreOnce();
  ShowWindow(g_form, SW_SHOW);
  SetForegroundWindow(g_form);
  SetActiveWindow(g_form);
}

bool FormVisible() { return Alive(g_form) && IsWindowVisible(g_form); }

void SetFormVisible(bool visible) {
  if (!Alive(g_form)) return;
  if (visible) CentreOnce();
  ShowWindow(g_form, visible ? SW_SHOW : SW_HIDE);
}

WindowState GetFormState() {
  return Alive(g_form) && IsIconic(g_form) ? WindowState::Minimized : WindowState::Normal;
}

// The state change's WM_SIZE raises Resize; a call that changes nothing
// sends none, so Resize is raised here then, once all the same.
void SetFormState(WindowState state) {
  if (!Alive(g_form)) return;
  const unsigned sizesBefore = win32::g_sizeEvents;
  if (state == WindowState::Minimized) {
    ShowWindow(g_form, SW_MINIMIZE);
  } else {
    CentreOnce();
    ShowWindow(g_form, SW_RESTORE);
  }
  if (win32::g_sizeEvents == sizesBefore && !win32::g_closing) Form1::Form_Resize();
}

void SetPointer(Pointer p) {
  win32::g_pointer = p;
  if (!Alive(g_form) || !IsWindowVisible(g_form)) return;  // a hidden window has no pointer over it
  // A run blocks between its yields, so no WM_SETCURSOR would come to show it.
  POINT at{};
  RECT frame{};
  GetCursorPos(&at);
  GetWindowRect(g_form, &frame);
  if (PtInRect(&frame, at))
    SetCursor(LoadCursor(nullptr, p == Pointer::Hourglass ? IDC_WAIT : IDC_ARROW));
}

void SetFocus(Ctl c) {
  if (Alive(State(c).hwnd)) ::SetFocus(State(c).hwnd);
}

void BringToForeground() {
  if (!Alive(g_form)) return;
  SetForegroundWindow(g_form);
  SetActiveWindow(g_form);
}

std::uintptr_t FormHandle() { return reinterpret_cast<std::uintptr_t>(g_form); }

int FormDpi() { return win32::g_dpi; }

std::uintptr_t PictureIcon(Ctl image) {
  return reinterpret_cast<std::uintptr_t>(State(image).icon);
}

// Built afresh each time from the items' current captions and states.
void PopupMenu(Ctl menu, Ctl defaultItem) {
  if (!Alive(g_form)) return;
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  bool inMenu = false;
  HMENU sub = nullptr;  // the submenu that the radio items below it go into
  for (const ControlDef& d : kControls) {
    if (d.id == menu) { inMenu = true; continue; }
    if (!inMenu) continue;
    if (d.kind == Kind::Menu) break;
    const auto& s = State(d.id);
    if (!s.shown) continue;
    const UINT enabled = s.enabled ? MF_ENABLED : MF_GRAYED;
    const auto id = static_cast<UINT_PTR>(win32::IdOf(d.id));
    if (d.kind != Kind::RadioItem) sub = nullptr;
    if (d.kind == Kind::Separator) {
      AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    } else if (d.kind == Kind::MenuItem || d.kind == Kind::CheckItem) {
      AppendMenuA(popup, MF_STRING | enabled | (s.checked ? MF_CHECKED : MF_UNCHECKED), id, s.text.c_str());
      if (s.shield && ShieldBitmap()) {
        MENUITEMINFOA item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_BITMAP;
        item.hbmpItem = ShieldBitmap();
        SetMenuItemInfoA(popup, static_cast<UINT>(id), FALSE, &item);
      }
    } else if (d.kind == Kind::SubMenu) {
      sub = CreatePopupMenu();
      // DestroyMenu of the popup destroys the submenu with it.
      if (sub) AppendMenuA(popup, MF_POPUP | enabled, reinterpret_cast<UINT_PTR>(sub), s.text.c_str());
    } else if (d.kind == Kind::RadioItem && sub) {
      MENUITEMINFOA item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
      item.fType = MFT_STRING | MFT_RADIOCHECK;
      item.fState = (s.enabled ? MFS_ENABLED : MFS_GRAYED) | (s.checked ? MFS_CHECKED : MFS_UNCHECKED);
      item.wID = static_cast<UINT>(id);
      item.dwTypeData = const_cast<char*>(s.text.c_str());
      if (s.shield && ShieldBitmap()) {
        item.fMask |= MIIM_BITMAP;
        item.hbmpItem = ShieldBitmap();
      }
      InsertMenuItemA(sub, GetMenuItemCount(sub), TRUE, &item);
    }
  }
  SetMenuDefaultItem(popup, static_cast<UINT>(win32::IdOf(defaultItem)), FALSE);
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close on a click elsewhere.
  SetForegroundWindow(g_form);
  win32::EnterForeignLoop();
  const int chosen = static_cast<int>(TrackPopupMenu(
      popup, TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, g_form, nullptr));
  win32::LeaveForeignLoop();
  PostMessageA(g_form, WM_NULL, 0, 0);
  DestroyMenu(popup);
  const Ctl c = win32::CtlOfId(chosen);
  if (chosen != 0 && c != Ctl::Count && State(c).enabled) Form1::Click(c);
}

void Yield() {
  win32::ServePipe();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Kept for the main loop, which ends once the outermost handler is back.
      win32::g_quitSeen = true;
      win32::CloseForm();
      // Posted again, so that a loop this yield runs inside (a menu, a
      // message box, a window being moved) sees it and ends too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    win32::DispatchOne(msg);
  }
}

void PostCommand(std::uint8_t command) {
  if (!Alive(g_form) || win32::g_closing) return;
  win32::g_postedCommands.push_back(command);
  PostMessageA(g_form, win32::kPostedCommandMessage, 0, 0);
}

void WarningBox(const std::string& text, const std::string& title) {
  win32::EnterForeignLoop();
  MessageBoxA(Alive(g_form) ? g_form : nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
  win32::LeaveForeignLoop();
}

void UnloadForm() {
  if (win32::g_closing) return;
  win32::g_closing = true;
  Form1::Form_QueryUnload();
  Form1::Form_Unload();
  if (Alive(g_form)) DestroyWindow(g_form);
}

}  // namespace zv::plat
