// Who may change a file or a folder: its owner and the entries of its DACL,
// as the decision whether a program may start elevated from there needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::plat {

// Access bits as the system's masks have them.
inline constexpr std::uint32_t kFileWriteData = 0x2;        // also: add a file
inline constexpr std::uint32_t kFileAppendData = 0x4;       // also: add a folder
inline constexpr std::uint32_t kFileWriteEa = 0x10;
inline constexpr std::uint32_t kFileDeleteChild = 0x40;
inline constexpr std::uint32_t kFileWriteAttributes = 0x100;
inline constexpr std::uint32_t kDelete = 0x10000;
inline constexpr std::uint32_t kWriteDac = 0x40000;
inline constexpr std::uint32_t kWriteOwner = 0x80000;
inline constexpr std::uint32_t kMaximumAllowed = 0x2000000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;

struct AccessEntry {
  std::string sid;  // "S-1-5-32-544" etc.
  bool allow = true;
  std::uint32_t mask = 0;
  bool inheritOnly = false;  // applies to what is created inside, not to this
};
struct FileSecurity {
  bool known = false;     // false: it could not be read (or there is no such path)
  bool nullDacl = false;  // no DACL at all: everyone may do anything
  std::string owner;      // "" where the platform keeps no owner that says anything
  std::vector<AccessEntry> entries;
};
// The owner and DACL of the file or folder at `path`.
FileSecurity SecurityOf(const std::string& path);

}  // namespace zv::plat
