// The simulated window: control states from the window model, events raised
// into the logic as the real platform raises them, scripted yields.
#include <deque>
#include <map>
#include <utility>

#include "platform/sim/sim_internal.h"

namespace zv::sim {

using detail::Name;
using detail::Record;

namespace {
ControlState g_controls[kControlCount];
FormState g_form;
int g_yields = 0;
std::multimap<int, std::function<void()>> g_atYield;
std::function<void(int)> g_everyYield;
std::function<void()> g_loopTurn;
int g_netWaits = 0;
std::multimap<int, std::function<void()>> g_atNetWait;
std::function<void(int)> g_everyNetWait;
std::vector<std::int64_t> g_netWaitTimes;
std::function<void()> g_popup;
int g_popups = 0;
std::optional<Ctl> g_popupDefault;
std::vector<Box> g_boxes;
std::function<void()> g_whileBox;
std::deque<std::uint8_t> g_posted;
std::function<void(Ctl)> g_onChange;
void Changed(Ctl c) {
  if (g_onChange) g_onChange(c);
}

ControlState& Touch(Ctl c) {
  if (g_form.closed) ++g_form.touchesAfterClose;
  return g_controls[static_cast<int>(c)];
}
void TouchForm() {
  if (g_form.closed) ++g_form.touchesAfterClose;
}
const char* ColorName(plat::SysColor c) {
  return c == plat::SysColor::Highlight ? "Highlight" : "ButtonFace";
}
}  // namespace

namespace detail {
void ResetWindow() {
  for (int i = 0; i < kControlCount; ++i) {
    const ControlDef& d = kControls[i];
    ControlState s;
    s.text = d.caption;
    s.enabled = d.enabled;
    if (d.kind == Kind::VScrollBar) s.value = kScrollInitial;
    if (d.kind == Kind::DropDownList) {
      s.text.clear();
      for (const char* host : kServerHosts) s.entries.emplace_back(host);
    }
    g_controls[i] = s;
  }
  g_form = FormState{};
  g_yields = 0;
  g_atYield.clear();
  g_everyYield = nullptr;
  g_loopTurn = nullptr;
  g_onChange = nullptr;
  g_netWaits = 0;
  g_atNetWait.clear();
  g_everyNetWait = nullptr;
  g_netWaitTimes.clear();
  g_popup = nullptr;
  g_popups = 0;
  g_popupDefault.reset();
  g_boxes.clear();
  g_whileBox = nullptr;
  g_posted.clear();
}

void LoopTurn() {
  if (auto f = g_loopTurn) f();
}

void PumpDuringNetWait() {
  LoopTurn();
  const int n = ++g_netWaits;
  g_netWaitTimes.push_back(MonotonicNow());
  Record("NetWait " + std::to_string(n));
  auto range = g_atNetWait.equal_range(n);
  std::vector<std::function<void()>> due;
  for (auto it = range.first; it != range.second; ++it) due.push_back(it->second);
  g_atNetWait.erase(range.first, range.second);
  for (auto& f : due) f();
  if (auto f = g_everyNetWait) f(n);
}
}  // namespace detail

int NetWaitCount() { return g_netWaits; }
void AtNetWait(int n, std::function<void()> action) { g_atNetWait.emplace(n, std::move(action)); }
void OnEveryNetWait(std::function<void(int)> action) { g_everyNetWait = std::move(action); }
const std::vector<std::int64_t>& NetWaitTimes() { return g_netWaitTimes; }

ControlState& Control(Ctl c) { return g_controls[static_cast<int>(c)]; }
FormState& Form() { return g_form; }
int YieldCount() { return g_yields; }
void AtYield(int n, std::function<void()> action) { g_atYield.emplace(n, std::move(action)); }
void OnEveryYield(std::function<void(int)> action) { g_everyYield = std::move(action); }
void OnLoopTurn(std::function<void()> action) { g_loopTurn = std::move(action); }
void OnControlChange(std::function<void(Ctl)> action) { g_onChange = std::move(action); }
void OnPopup(std::function<void()> whileOpen) { g_popup = std::move(whileOpen); }
void OnWarningBox(std::function<void()> whileOpen) { g_whileBox = std::move(whileOpen); }
int PopupCount() { return g_popups; }
std::optional<Ctl> LastPopupDefault() { return g_popupDefault; }
const std::vector<Box>& WarningBoxes() { return g_boxes; }

int PostedCount() { return static_cast<int>(g_posted.size()); }

void RunPostedCommands() {
  // One at a time: a command may yield, and that yield carries out the rest.
  while (!g_posted.empty()) {
    const std::uint8_t command = g_posted.front();
    g_posted.pop_front();
    if (g_form.closed) continue;  // the window is gone, and its queue with it
    Record("PostedCommand " + std::to_string(command));
    Form1::PostedCommand(command);
  }
  DeliverServiceMessages();
  detail::DeliverElevatedOutcome();
}

void UserClick(Ctl c) {
  if (g_form.closed || !Control(c).enabled || !Control(c).shown) return;
  Record(std::string("UserClick ") + Name(c));
  Form1::Click(c);
}

void TrayEvent(int message) {
  if (g_form.closed) return;
  // As the window hands it over: that many pixels in twips at its scale.
  Form1::Form_MouseMove(0, 0, static_cast<float>(PixelsToTwips(message, g_form.dpi)), 0.0f);
  RunPostedCommands();
}

void UserClose() {
  if (g_form.closed) return;
  plat::UnloadForm();
}

void UserMinimize() {
  if (g_form.closed) return;
  plat::SetFormState(plat::WindowState::Minimized);
}

void UserEscape() {
  if (g_form.closed) return;
  Record("UserEscape");
  Form1::Form_KeyEscape();
}

}  // namespace zv::sim

namespace zv::plat {

using sim::detail::Name;
using sim::detail::Record;

void SetText(Ctl c, const std::string& text) {
  Record(std::string("SetText ") + Name(c) + " " + text);
  sim::Touch(c).text = text;
  sim::Changed(c);
}

std::string GetText(Ctl c) {
  auto& s = sim::Touch(c);
  if (Def(c).kind == Kind::DropDownList)
    return s.listIndex >= 0 && s.listIndex < static_cast<int>(s.entries.size())
               ? s.entries[static_cast<std::size_t>(s.listIndex)]
               : std::string();
  return s.text;
}

void SetEnabled(Ctl c, bool enabled) {
  Record(std::string("SetEnabled ") + Name(c) + (enabled ? " 1" : " 0"));
  sim::Touch(c).enabled = enabled;
  sim::Changed(c);
}
bool IsEnabled(Ctl c) { return sim::Touch(c).enabled; }

void SetChecked(Ctl item, bool checked) {
  Record(std::string("SetChecked ") + Name(item) + (checked ? " 1" : " 0"));
  sim::Touch(item).checked = checked;
}
bool IsChecked(Ctl item) { return sim::Touch(item).checked; }

void SetShown(Ctl item, bool shown) { sim::Touch(item).shown = shown; }
bool IsShown(Ctl item) { return sim::Touch(item).shown; }
void SetShield(Ctl item, bool shield) { sim::Touch(item).shield = shield; }
bool HasShield(Ctl item) { return sim::Touch(item).shield; }

void SetFillColor(Ctl shape, SysColor color) {
  Record(std::string("SetFillColor ") + Name(shape) + " " + sim::ColorName(color));
  sim::Touch(shape).fill = color;
  sim::Changed(shape);
}

int ListCount(Ctl list) { return static_cast<int>(sim::Touch(list).entries.size()); }
int ListIndex(Ctl list) { return sim::Touch(list).listIndex; }

void SetListIndex(Ctl list, int index) {
  Record(std::string("SetListIndex ") + Name(list) + " " + std::to_string(index));
  auto& s = sim::Touch(list);
  if (s.listIndex == index) return;
  s.listIndex = index;
  Form1::Click(list);
}

void SetListEntries(Ctl list, const char* const* entries, int count, int index) {
  Record(std::string("SetListEntries ") + Name(list) + " " + std::to_string(count) + " " + std::to_string(index));
  auto& s = sim::Touch(list);
  s.entries.assign(entries, entries + count);
  s.listIndex = index >= -1 && index < count ? index : -1;
}

int ScrollValue(Ctl bar) { return sim::Touch(bar).value; }

void SetScrollValue(Ctl bar, int value) {
  Record(std::string("SetScrollValue ") + Name(bar) + " " + std::to_string(value));
  auto& s = sim::Touch(bar);
  if (s.value == value) return;
  s.value = value;
  Form1::Change(bar);
}

void ShowForm() {
  Record("ShowForm");
  sim::TouchForm();
  sim::g_form.visible = true;
  sim::g_form.foreground = true;
  ++sim::g_form.shows;
}

bool FormVisible() { return sim::g_form.visible; }
void SetFormVisible(bool visible) {
  Record(std::string("SetFormVisible ") + (visible ? "1" : "0"));
  sim::TouchForm();
  sim::g_form.visible = visible;
  if (!visible) sim::g_form.foreground = false;
}

WindowState GetFormState() { return sim::g_form.state; }
void SetFormState(WindowState state) {
  Record(std::string("SetFormState ") + (state == WindowState::Minimized ? "Minimized" : "Normal"));
  sim::TouchForm();
  sim::g_form.state = state;
  Form1::Form_Resize();
}

void SetPointer(Pointer p) {
  Record(std::string("SetPointer ") + (p == Pointer::Hourglass ? "Hourglass" : "Arrow"));
  sim::TouchForm();
  sim::g_form.pointer = p;
}

void SetFocus(Ctl c) {
  Record(std::string("SetFocus ") + Name(c));
  sim::TouchForm();
  sim::g_form.focus = c;
}

void BringToForeground() {
  Record("BringToForeground");
  sim::TouchForm();
  sim::g_form.foreground = true;
}

std::uintptr_t FormHandle() { return 0x1234u; }
std::uintptr_t PictureIcon(Ctl image) {
  return image == Ctl::Image1 ? 0xB051u : image == Ctl::Image4 ? 0x3A2Du : 0x2011u;
}
int FormDpi() { return sim::g_form.dpi; }

void PopupMenu(Ctl menu, Ctl defaultItem) {
  Record(std::string("PopupMenu ") + Name(menu) + " " + Name(defaultItem));
  sim::TouchForm();
  ++sim::g_popups;
  sim::g_popupDefault = defaultItem;
  if (auto f = sim::g_popup) f();
}

void Yield() {
  const int n = ++sim::g_yields;
  Record("Yield " + std::to_string(n));
  auto range = sim::g_atYield.equal_range(n);
  std::vector<std::function<void()>> due;
  for (auto it = range.first; it != range.second; ++it) due.push_back(it->second);
  sim::g_atYield.erase(range.first, range.second);
  for (auto& f : due) f();
  if (auto f = sim::g_everyYield) f(n);
  sim::RunPostedCommands();
}

void PostCommand(std::uint8_t command) {
  Record("PostCommand " + std::to_string(command));
  sim::g_posted.push_back(command);
}

void WarningBox(const std::string& text, const std::string& title) {
  Record("WarningBox " + text + " / " + title);
  sim::g_boxes.push_back({text, title});
  if (auto f = std::exchange(sim::g_whileBox, nullptr)) f();
}

void UnloadForm() {
  if (sim::g_form.closed) return;
  Record("UnloadForm");
  Form1::Form_QueryUnload();
  Form1::Form_Unload();
  sim::g_form.closed = true;
  sim::g_form.visible = false;
}

}  // namespace zv::plat
