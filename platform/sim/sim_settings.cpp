// The simulated per-user settings store.
#include <tuple>

#include "platform/settings_store.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
using Where = std::tuple<std::string, std::string, std::string>;  // app, section, key
std::map<Where, std::string> g_store;
Where At(const std::string& app, const std::string& section, const std::string& key) {
  return {detail::Lower(app), detail::Lower(section), detail::Lower(key)};
}
}  // namespace

namespace detail {
void ResetSettings() { g_store.clear(); }
}  // namespace detail

void SettingPut(const std::string& section, const std::string& key, const std::string& value,
                const std::string& app) {
  g_store[At(app, section, key)] = value;
}

std::optional<std::string> SettingGet(const std::string& section, const std::string& key,
                                      const std::string& app) {
  auto it = g_store.find(At(app, section, key));
  if (it == g_store.end()) return std::nullopt;
  return it->second;
}

}  // namespace zv::sim

namespace zv::plat {

std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& defaultText) {
  sim::detail::Record("GetSetting " + section + " " + key);
  auto it = sim::g_store.find(sim::At(app, section, key));
  return it == sim::g_store.end() ? defaultText : it->second;
}

void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                 const std::string& value) {
  sim::detail::Record("SaveSetting " + section + " " + key + " " + value);
  sim::g_store[sim::At(app, section, key)] = value;
}

}  // namespace zv::plat
