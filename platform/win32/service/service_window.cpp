// The service's form: the controls a run sets, kept in memory with no
// window, each change handed to the service, which pushes it to its clients.
#include <array>
#include <string>

#include "platform/window.h"
#include "service/clock_service.h"
#include "service/service_options.h"

namespace zv::plat {

namespace {
struct Control {
  std::string text;
  bool enabled = true;
  bool checked = false;
  SysColor fill = SysColor::ButtonFace;
  int value = 0;
  int listIndex = -1;
};
// Made at the first use, from the window model's table.
std::array<Control, kControlCount> Initial() {
  std::array<Control, kControlCount> a{};
  for (int i = 0; i < kControlCount; ++i) {
    a[i].text = kControls[i].caption;
    a[i].enabled = kControls[i].enabled;
    if (kControls[i].kind == Kind::VScrollBar) a[i].value = kScrollInitial;
    if (kControls[i].kind == Kind::DropDownList) a[i].text.clear();
  }
  return a;
}
Control& At(Ctl c) {
  static std::array<Control, kControlCount> controls = Initial();
  return controls[static_cast<int>(c)];
}
}  // namespace

void SetText(Ctl c, const std::string& text) {
  At(c).text = text;
  service::TextShown(c, text);
}
std::string GetText(Ctl c) {
  if (Def(c).kind == Kind::DropDownList) {
    const int i = At(c).listIndex;
    return i >= 0 && i < kServerCount ? kServerHosts[i] : "";
  }
  return At(c).text;
}
void SetEnabled(Ctl c, bool enabled) {
  At(c).enabled = enabled;
  service::ButtonEnabled(c, enabled);
}
bool IsEnabled(Ctl c) { return At(c).enabled; }
void SetChecked(Ctl item, bool checked) { At(item).checked = checked; }
bool IsChecked(Ctl item) { return At(item).checked; }
void SetFillColor(Ctl shape, SysColor color) {
  At(shape).fill = color;
  service::LampFilled(shape, color == SysColor::Highlight);
}
// The protocol's list: a retry goes on to the next of its servers.
int ListCount(Ctl list) { return Def(list).kind == Kind::DropDownList ? service::ServerListCount() : 0; }
int ListIndex(Ctl list) { return At(list).listIndex; }
void SetListIndex(Ctl list, int index) {
  if (At(list).listIndex == index) return;
  At(list).listIndex = index;
  Form1::Click(list);
}
int ScrollValue(Ctl bar) { return At(bar).value; }
void SetScrollValue(Ctl bar, int value) {
  if (At(bar).value == value) return;
  At(bar).value = value;
  Form1::Change(bar);
}

// Nothing to show: the service has no window.
void ShowForm() {}
bool FormVisible() { return false; }
void SetFormVisible(bool) {}
WindowState GetFormState() { return WindowState::Minimized; }
void SetFormState(WindowState) {}
void SetPointer(Pointer) {}
void SetFocus(Ctl) {}
void BringToForeground() {}
std::uintptr_t FormHandle() { return 0; }
std::uintptr_t PictureIcon(Ctl) { return 0; }
int FormDpi() { return 96; }
void PopupMenu(Ctl, Ctl) {}
void PostCommand(std::uint8_t) {}
void WarningBox(const std::string&, const std::string&) {}
void UnloadForm() {}

}  // namespace zv::plat
