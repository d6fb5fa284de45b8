#include "service/service_options.h"

#include <optional>

#include "pipe/messages.h"
#include "platform/service_host.h"
#include "platform/settings_store.h"
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "service/clock_service.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "sync/auto_runs.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "ui/window_model.h"

namespace zv::service {

namespace {

constexpr const char* kRunUnderWay = "Synchronizing; please wait...";

struct OptionDef {
  const char* policyName;
  const char* section;
  const char* key;
  std::uint32_t highest;
  std::uint8_t bit;
};
const OptionDef& Def(Option o) {
  static const OptionDef kDefs[] = {
      {kPolicyProtocolName, kSectionOptions, kKeyProtocol, 2, pipe::kPolicyProtocol},
      {kPolicyPeriodName, kSectionHowOften, kKeyValue, 12, pipe::kPolicyPeriod},
      {kPolicySyncAtStartName, kSectionOptions, kKeySyncAtStart, 1, pipe::kPolicySyncAtStart},
      {kPolicyNoticesName, kSectionOptions, kKeyNotices, 1, pipe::kPolicyNotices},
  };
  return kDefs[static_cast<int>(o)];
}

std::optional<std::uint8_t> Policy(Option o) {
  const std::optional<std::uint32_t> v = plat::PolicyNumber(Def(o).policyName);
  if (!v || *v > Def(o).highest) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::string Stored(Option o, const char* defaultText) {
  return plat::GetSetting(kAppTitle, Def(o).section, Def(o).key, defaultText);
}

// Each list keeps its own choice, under the key the tray uses for it.
const NumberSetting& ServerSetting() {
  return ChosenProtocol == Protocol::Nts ? kNtsServerSetting : kServerSetting;
}

}  // namespace

bool PolicyHolds(Option option) { return Policy(option).has_value(); }

std::uint8_t PolicyMask() {
  std::uint8_t mask = 0;
  for (Option o : {Option::Protocol, Option::Period, Option::SyncAtStart, Option::Notices})
    if (PolicyHolds(o)) mask = static_cast<std::uint8_t>(mask | Def(o).bit);
  return mask;
}

void StoreOption(Option option, std::uint8_t value) {
  const std::string text = option == Option::Protocol ? ProtocolText(static_cast<Protocol>(value))
                                                      : NumberText(value);
  plat::SaveSetting(kAppTitle, Def(option).section, Def(option).key, text);
}

void ApplyPeriod(std::uint8_t hours) {
  // A value the selector already has raises no change, so the timer is
  // armed here then.
  const int target = 12 - hours;
  const int before = plat::ScrollValue(Ctl::VScroll1);
  plat::SetScrollValue(Ctl::VScroll1, target);
  if (target == before && hours >= 1) Form1::ChangeInterval(hours);
}

int ServerListCount() { return ChosenProtocol == Protocol::Nts ? kNtsServerCount : kServerCount; }

void ShowStoredServer() {
  plat::SetListIndex(Ctl::Combo1, ReadNumberSetting(ServerSetting(), ServerListCount() - 1));
}

void StoreServer(std::uint8_t index) {
  plat::SaveSetting(kAppTitle, ServerSetting().section, ServerSetting().key, NumberText(index));
  plat::SetListIndex(Ctl::Combo1, index);
}

void LoadOptions() {
  const auto period = Policy(Option::Period);
  ApplyPeriod(period ? *period : static_cast<std::uint8_t>(ReadNumberSetting(kHowOftenValue)));

  const auto protocol = Policy(Option::Protocol);
  ChosenProtocol = protocol ? static_cast<Protocol>(*protocol) : ProtocolFromText(Stored(Option::Protocol, ""));
  // The list's choice is the protocol's own.
  ShowStoredServer();

  // Without a stored choice the service sets the clock as it starts: that is
  // before anyone signs in, which is what it is for.
  const auto atStart = Policy(Option::SyncAtStart);
  SyncAtStartOption = atStart ? *atStart == 1 : Stored(Option::SyncAtStart, "1") == "1";

  const auto notices = Policy(Option::Notices);
  NoticesOn = notices ? *notices == 1 : Stored(Option::Notices, "1") != "0";

  plat::SetText(Ctl::Label4, Form1::Retrieve(kKeyBefore));
  plat::SetText(Ctl::Label5, Form1::Retrieve(kKeyAfter));
  const std::string status = Form1::Retrieve(kKeyStatus);
  plat::SetText(Ctl::Label1, status.empty() ? "Ready" : status);
  LastRunStatus = plat::GetText(Ctl::Label1);
}

void StoreTexts(const std::string& status, const std::string& before, const std::string& after) {
  Form1::Save(kKeyStatus, status == kRunUnderWay ? "Synchronization aborted." : status);
  Form1::Save(kKeyBefore, before);
  Form1::Save(kKeyAfter, after);
}

void ResetOptions() {
  NoticesOn = true;
}

}  // namespace zv::service
