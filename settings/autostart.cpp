// The registry procedures over the byte-level registry calls, the upkeep
// of an existing auto-start entry in the user's Run key, and turning the
// start at sign-in on and off.
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "settings/autostart.h"
#include "settings/settings_table.h"

namespace zv {

namespace {

constexpr std::uint32_t kReadLimit = 1024;  // longer values cannot be read

// Owns one opened key and closes it on every way out of the procedure.
class OpenKey {
 public:
  OpenKey(plat::HKey root, const std::string& path) {
    plat::HKey key = 0;
    if (plat::RegOpenKeyExW(root, path, 0, plat::kKeyAllAccess, &key) == plat::kErrorSuccess)
      key_ = key;
  }
  ~OpenKey() {
    if (key_) plat::RegCloseKey(*key_);  // nothing to do if closing fails
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  bool ok() const { return key_.has_value(); }
  plat::HKey get() const { return *key_; }

 private:
  std::optional<plat::HKey> key_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number a text starts with, for a number value: "&h" and hexadecimal
// digits (taken as the 32-bit pattern), or the longest decimal prefix; 0 when
// the text starts with neither. Nothing when it cannot be a 32-bit number.
std::optional<std::int32_t> LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'h' || text[i + 1] == 'H')) {
    std::uint64_t pattern = 0;
    for (i += 2; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
      pattern = pattern * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
      if (pattern > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  }
  // The longest prefix that reads as a number decides.
  for (std::size_t end = text.size(); end > i; --end) {
    if (auto number = NumericText(text.substr(i, end - i))) return Whole32(*number);
  }
  return 0;
}

}  // namespace

bool IsWinNT() {
  plat::OsVersionInfo info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  plat::GetVersionExA(&info);  // a failed call leaves the platform id at 0
  return info.dwPlatformId == plat::kVerPlatformWin32Nt;
}

std::string RunKeyPath() {
  std::string path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  if (!IsWinNT()) path += "Services";
  return path;
}

std::string QuotePath(const std::string& sPath) {
  if (sPath.find(' ') == std::string::npos) return sPath;
  return "\"" + sPath + "\"";
}

bool RegValueExists(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName) {
  try {
    OpenKey key(hKey, sKeyPath);
    if (!key.ok()) return false;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    return plat::RegQueryValueExW(key.get(), sValueName, &type, nullptr, &size) ==
           plat::kErrorSuccess;
  } catch (...) {
    return false;
  }
}

std::string RegReadValue(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName) {
  OpenKey key(hKey, sKeyPath);
  if (!key.ok()) return std::string();
  std::array<std::uint8_t, kReadLimit> buffer{};
  std::uint32_t type = 0;
  std::uint32_t size = kReadLimit;
  if (plat::RegQueryValueExW(key.get(), sValueName, &type, buffer.data(), &size) !=
      plat::kErrorSuccess)
    return std::string();
  std::uint32_t n = size;
  if (n > 0 && buffer[n - 1] == 0) --n;  // one closing zero byte, if any
  if (type == plat::kRegSz) return std::string(buffer.begin(), buffer.begin() + n);
  if (type == plat::kRegDword) {
    std::uint32_t pattern = 0;
    for (std::uint32_t i = 0; i < 4 && i < n; ++i) pattern |= std::uint32_t{buffer[i]} << (8 * i);
    return NumberText(static_cast<std::int32_t>(pattern));
  }
  return std::string();
}

bool RegWriteValue(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName,
                   const std::string& sValue) {
  OpenKey key(hKey, sKeyPath);
  if (!key.ok()) return false;
  std::array<std::uint8_t, kReadLimit> probe{};
  std::uint32_t type = 0;
  std::uint32_t size = kReadLimit;
  const long found = plat::RegQueryValueExW(key.get(), sValueName, &type, probe.data(), &size);
  if (found == plat::kErrorFileNotFound) {
    type = plat::kRegSz;
  } else if (found != plat::kErrorSuccess) {
    return false;  // e.g. a value too long to read: leave it as it is
  }

  std::vector<std::uint8_t> data;
  if (type == plat::kRegSz) {
    data.assign(sValue.begin(), sValue.end());
    data.push_back(0);
  } else if (type == plat::kRegDword) {
    const auto number = LeadingNumber(sValue);
    if (!number) return false;
    const auto pattern = static_cast<std::uint32_t>(*number);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(pattern >> (8 * i)));
  } else {
    return false;  // no text form is known for this type; keep the value untouched
  }
  return plat::RegSetValueExW(key.get(), sValueName, type, data.data(),
                              static_cast<std::uint32_t>(data.size())) == plat::kErrorSuccess;
}

bool RegDeleteValue(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName) {
  OpenKey key(hKey, sKeyPath);
  if (!key.ok()) return false;
  const long rc = plat::RegDeleteValueW(key.get(), sValueName);
  return rc == plat::kErrorSuccess || rc == plat::kErrorFileNotFound;
}

std::string ProgramPath() { return plat::ProgramFolder() + "\\" + plat::ProgramName() + ".exe"; }

std::string StartCommand() { return QuotePath(ProgramPath()); }

bool StartsForEveryUser() {
  plat::HKey key = 0;
  if (plat::RegOpenKeyExW(plat::kHkeyLocalMachine, RunKeyPath(), 0, plat::kKeyQueryValue, &key) !=
      plat::kErrorSuccess)
    return false;
  std::uint32_t type = 0, size = 0;
  const bool there =
      plat::RegQueryValueExW(key, kAutoStartValueName, &type, nullptr, &size) == plat::kErrorSuccess;
  plat::RegCloseKey(key);
  return there;
}

bool StartsAtSignIn() {
  return RegValueExists(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName) || StartsForEveryUser();
}

bool DropEntryBesideMachineEntry() {
  if (!StartsForEveryUser()) return false;
  const std::string path = RunKeyPath();
  if (!RegValueExists(plat::kHkeyCurrentUser, path, kAutoStartValueName)) return false;
  return RegDeleteValue(plat::kHkeyCurrentUser, path, kAutoStartValueName);
}

SignInChange TurnOnStartAtSignIn() {
  if (StartsForEveryUser()) return SignInChange::ForEveryUser;
  return RegWriteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName, StartCommand())
             ? SignInChange::Done
             : SignInChange::Failed;
}

SignInChange TurnOffStartAtSignIn() {
  if (StartsForEveryUser()) return SignInChange::ForEveryUser;
  return RegDeleteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName) ? SignInChange::Done
                                                                                  : SignInChange::Failed;
}

bool RefreshAutoStart() {
  const std::string path = RunKeyPath();
  if (!RegValueExists(plat::kHkeyCurrentUser, path, kAutoStartValueName)) return false;
  const std::string stored = RegReadValue(plat::kHkeyCurrentUser, path, kAutoStartValueName);
  const std::string command = StartCommand();
  if (stored != command) RegWriteValue(plat::kHkeyCurrentUser, path, kAutoStartValueName, command);
  return true;
}

}  // namespace zv
