// UTF-8 and UTF-16: the logic's texts are UTF-8, the system's wide calls take
// UTF-16, so a name outside the ANSI code page survives the way between.
#include "platform/win32/win32.h"

namespace zv::win32 {

std::wstring Wide(const char* utf8, std::size_t n) {
  if (n == 0) return std::wstring();
  const int len = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(n), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(len > 0 ? len : 0), L'\0');
  if (len > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(n), out.data(), len);
  return out;
}

std::string Utf8(const wchar_t* utf16, std::size_t n) {
  if (n == 0) return std::string();
  const int len = WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace zv::win32
