// Byte-level registry calls below a root key, and the platform version.
#pragma once

#include <cstdint>
#include <string>

namespace zv::plat {

// A key handle: pointer-sized, as the platform's.
using HKey = std::uintptr_t;

// The predefined key's value 0x80000001 as a 32-bit signed number, widened
// with its sign as the platform widens it where handles are 64-bit.
inline constexpr HKey kHkeyCurrentUser = static_cast<HKey>(std::intptr_t{-0x7FFFFFFF});
// 0x80000002 the same way: the machine's keys, which only administrators change.
inline constexpr HKey kHkeyLocalMachine = static_cast<HKey>(std::intptr_t{-0x7FFFFFFE});
inline constexpr std::uint32_t kKeyAllAccess = 0xF003Fu;
inline constexpr std::uint32_t kKeyQueryValue = 0x1u;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorMoreData = 234;
inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;

// Results are the platform's error codes: 0 on success. Key paths, value
// names and the data of text values (REG_SZ) are UTF-8 here; the platform
// keeps them as UTF-16, so any folder name survives. The sizes of text data
// count its UTF-8 bytes.
long RegOpenKeyExW(HKey root, const std::string& path, std::uint32_t options,
                   std::uint32_t access, HKey* opened);
// `data` may be null to ask for the type and size only. `*size` is the
// buffer's size on the way in and the data's size on the way out.
long RegQueryValueExW(HKey key, const std::string& name, std::uint32_t* type,
                      std::uint8_t* data, std::uint32_t* size);
long RegSetValueExW(HKey key, const std::string& name, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t size);
long RegDeleteValueW(HKey key, const std::string& name);
long RegCloseKey(HKey key);

// The ANSI version record, 148 bytes.
struct OsVersionInfo {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OsVersionInfo) == 148, "OSVERSIONINFOA is 148 bytes");

bool GetVersionExA(OsVersionInfo* info);

}  // namespace zv::plat
