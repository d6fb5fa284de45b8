// The tray menu's "Protocol" submenu: daytime over TCP 13 or NTP over UDP 123.
#include "platform/settings_store.h"
#include "platform/window.h"
#include "settings/settings_table.h"
#include "sync/protocol.h"
#include "ui/form1.h"

namespace zv::Form1 {

void StoreProtocol() {
  plat::SaveSetting(kAppTitle, kSectionOptions, kKeyProtocol, ProtocolText(ChosenProtocol));
}

void mPopProtocol_Click(Ctl item) {
  // A run under way keeps the protocol it started with.
  const Protocol chosen = item == Ctl::mPopProtoNtp ? Protocol::Ntp : Protocol::Daytime;
  if (chosen == ChosenProtocol) return;
  ChosenProtocol = chosen;
  StoreProtocol();
}

void ShowProtocolChecks() {
  plat::SetChecked(Ctl::mPopProtoDaytime, ChosenProtocol == Protocol::Daytime);
  plat::SetChecked(Ctl::mPopProtoNtp, ChosenProtocol == Protocol::Ntp);
}

}  // namespace zv::Form1
