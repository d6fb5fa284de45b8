// The tray menu's "Protocol" submenu: daytime over TCP 13, NTP over UDP 123,
// or authenticated NTS, offered only while its module lies beside the program.
#include "platform/nts.h"
#include "platform/settings_store.h"
#include "platform/window.h"
#include "settings/settings_table.h"
#include "settings/settings_store.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "ui/form1.h"
#include "ui/service_client.h"
#include "ui/window_model.h"

namespace zv::Form1 {

namespace {
constexpr char kNtsMissingText[] = "NTS (authenticated): needs zavavizu-nts.dll";

// The choice of the list not shown now: NTS's own servers, or the NIST ones
// that daytime and NTP share.
int g_otherListIndex = 0;

bool ShowsNts() { return plat::ListCount(Ctl::Combo1) == kNtsServerCount && ChosenProtocol == Protocol::Nts; }
}  // namespace

void ShowServerList(int nistIndex, int ntsIndex) {
  if (ChosenProtocol == Protocol::Nts) {
    g_otherListIndex = nistIndex;
    plat::SetListEntries(Ctl::Combo1, kNtsServers, kNtsServerCount, ntsIndex);
  } else {
    g_otherListIndex = ntsIndex;
    plat::SetListEntries(Ctl::Combo1, kServerHosts, kServerCount, nistIndex);
  }
}

int NistListIndex() { return ShowsNts() ? g_otherListIndex : plat::ListIndex(Ctl::Combo1); }
int NtsListIndex() { return ShowsNts() ? plat::ListIndex(Ctl::Combo1) : g_otherListIndex; }

void StoreServerChoices() {
  Save2(kSectionServers, kKeyServerSetting, NistListIndex());
  Save2(kSectionServers, kKeyNtsServer, NtsListIndex());
}

void StoreProtocol() {
  plat::SaveSetting(kAppTitle, kSectionOptions, kKeyProtocol, ProtocolText(ChosenProtocol));
}

void mPopProtocol_Click(Ctl item) {
  // A run under way keeps the protocol it started with.
  const Protocol chosen = item == Ctl::mPopProtoNtp   ? Protocol::Ntp
                          : item == Ctl::mPopProtoNts ? Protocol::Nts
                                                      : Protocol::Daytime;
  if (ServiceTakesProtocol(chosen) || chosen == ChosenProtocol) return;
  // The list follows: the servers the next run of that protocol may ask.
  const int nist = NistListIndex(), nts = NtsListIndex();
  ChosenProtocol = chosen;
  ShowServerList(nist, nts);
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
