// The tray menu's "Protocol" submenu: daytime over TCP 13, NTP over UDP 123,
// or authenticated NTS, offered only while its module lies beside the program.
#include "platform/nts.h"
#include "platform/settings_store.h"
#include "platform/window.h"
#include "settings/settings_table.h"
#include "sync/protocol.h"
#include "ui/form1.h"
#include "ui/service_client.h"
#include "ui/window_model.h"

namespace zv::Form1 {

namespace {
constexpr char kNtsMissingText[] = "NTS (authenticated): needs zavavizu-nts.dll";
}  // namespace

void StoreProtocol() {
  plat::SaveSetting(kAppTitle, kSectionOptions, kKeyProtocol, ProtocolText(ChosenProtocol));
}

void mPopProtocol_Click(Ctl item) {
  // A run under way keeps the protocol it started with.
  const Protocol chosen = item == Ctl::mPopProtoNtp   ? Protocol::Ntp
                          : item == Ctl::mPopProtoNts ? Protocol::Nts
                                                      : Protocol::Daytime;
  if (ServiceTakesProtocol(chosen) || chosen == ChosenProtocol) return;
  ChosenProtocol = chosen;
  StoreProtocol();
}

void ShowProtocolChecks() {
  plat::SetChecked(Ctl::mPopProtoDaytime, ChosenProtocol == Protocol::Daytime);
  plat::SetChecked(Ctl::mPopProtoNtp, ChosenProtocol == Protocol::Ntp);
  plat::SetChecked(Ctl::mPopProtoNts, ChosenProtocol == Protocol::Nts);
  // Greyed, and saying why, while the module is missing.
  const bool beside = plat::NtsModuleBeside();
  plat::SetEnabled(Ctl::mPopProtoNts, beside);
  plat::SetText(Ctl::mPopProtoNts, beside ? Def(Ctl::mPopProtoNts).caption : kNtsMissingText);
}

}  // namespace zv::Form1
