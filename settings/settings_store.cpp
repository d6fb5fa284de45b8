// Form1's four settings methods over the per-user store, and the reading of
// the number settings that start-up uses.
#include "settings/settings_store.h"

#include "platform/settings_store.h"
#include "settings/settings_table.h"

namespace zv {

namespace Form1 {

std::string Retrieve(const std::string& sData, const std::string& DefData) {
  return plat::GetSetting(kAppTitle, kSectionData, sData, DefData);
}

StoredNumber RetrieveNum(const std::string& sTitle, const std::string& sData,
                         std::optional<std::int32_t> DefData) {
  const std::string text =
      plat::GetSetting(kAppTitle, sTitle, sData, DefData ? NumberText(*DefData) : std::string());
  if (auto number = NumericText(text)) return *number;
  return {DefData ? *DefData : 0, false};
}

void Save(const std::string& sData, const std::string& Data) {
  plat::SaveSetting(kAppTitle, kSectionData, sData, Data);
}

void Save2(const std::string& sTitle, const std::string& sData, std::int32_t Data) {
  plat::SaveSetting(kAppTitle, sTitle, sData, NumberText(Data));
}

}  // namespace Form1

std::int32_t ReadNumberSetting(const NumberSetting& setting) {
  return ReadNumberSetting(setting, setting.highest);
}

std::int32_t ReadNumberSetting(const NumberSetting& setting, std::int32_t highest) {
  const StoredNumber number = Form1::RetrieveNum(setting.section, setting.key, setting.defaultValue);
  std::optional<std::int32_t> whole;
  if (setting.sixteenBit) {
    if (auto w = Whole16(number)) whole = *w;
  } else {
    whole = Whole32(number);
  }
  if (!whole || *whole < setting.lowest || *whole > highest) return setting.replacement;
  return *whole;
}

}  // namespace zv
