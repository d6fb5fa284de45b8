// Who may change a file or a folder: its owner and the entries of its DACL,
// whether it is a link, where it really is and what drive it lies on, as the
// decision whether a program may start elevated from there needs them.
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
// One file or folder of a path, read through a handle of its own that was
// opened without following a link: a link's own rights say nothing of where
// it leads, and its owner can re-point it at any time.
struct PathEntry {
  bool opened = false;   // false: no such file or folder, or it could not be opened
  bool link = false;     // a symbolic link, junction, mount point or other reparse point
  std::string finalPath; // where the handle really is, as "C:\Dir\Name"; "" when not told
  FileSecurity security; // read by that handle
};
// `path` is a full path, "C:\Dir\Name" or a drive's root "C:\".
PathEntry ReadPathEntry(const std::string& path);

// What kind of drive a letter names. Only a fixed local disk keeps its
// rights: a removable one can be taken away and written elsewhere, a network
// share's rights are the server's, a substituted drive is a folder's alias.
enum class DriveKind { Fixed, Removable, Remote, Substituted, Other };
DriveKind DriveKindOf(char letter);

}  // namespace zv::plat
