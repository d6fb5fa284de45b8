// Form1's four settings methods over the per-user store, and the reading of
// the number settings that start-up uses.
#include "settings/settings_store.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "platform/settings_store.h"
#include "settings/settings_table.h"

namespace zv {

namespace {

// A default handed to the store as text: whole numbers as bare digits, any
// other value in a form that reads back as the same number.
std::string DefaultText(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
    return NumberText(static_cast<std::int64_t>(value));
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(17);
  out << value;
  return out.str();
}

}  // namespace

namespace Form1 {

std::string Retrieve(const std::string& sData, const std::string& DefData) {
  return plat::GetSetting(kAppTitle, kSectionData, sData, DefData);
}

double RetrieveNum(const std::string& sTitle, const std::string& sData,
                   std::optional<double> DefData) {
  const std::string text =
      plat::GetSetting(kAppTitle, sTitle, sData, DefData ? DefaultText(*DefData) : std::string());
  if (auto number = NumericText(text)) return *number;
  return DefData ? *DefData : 0.0;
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
  const double number = Form1::RetrieveNum(setting.section, setting.key, setting.defaultValue);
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
