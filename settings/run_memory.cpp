// The run's own numbers, kept in section "Options" of the settings store.
#include "sync/run_memory.h"

#include "platform/settings_store.h"
#include "settings/settings_table.h"

namespace zv {

std::optional<std::int64_t> RecallNumber(const char* key, std::int64_t lowest, std::int64_t highest) {
  return StoredWhole(plat::GetSetting(kAppTitle, kSectionOptions, key, ""), lowest, highest);
}

void KeepNumber(const char* key, std::int64_t value) {
  plat::SaveSetting(kAppTitle, kSectionOptions, key, NumberText(value));
}

}  // namespace zv
