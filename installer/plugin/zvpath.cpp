// The setup's plug-in for the protected-folder decision: the same checks as
// the program's own, so the setup accepts exactly the folders from which the
// program will start with full rights.
//
//   zvpath::Folder "C:\Dir"        the folder and every folder above it
//   zvpath::Place "C:\Dir"         the same, or where it is still to be made
//   zvpath::Program "C:\Dir\x.exe" the file, its folder and every one above
//
// Each pushes "1" when the path is protected, else "0".
#include <string>

#include "platform/win32/win32.h"
#include "settings/protected_path.h"

namespace {

// The setup's stack of texts, as its plug-in interface hands it over.
struct StackItem {
  StackItem* next;
  wchar_t text[1];
};

std::wstring Pop(StackItem** top) {
  if (!top || !*top) return std::wstring();
  StackItem* item = *top;
  std::wstring text(item->text);
  *top = item->next;
  GlobalFree(item);
  return text;
}

void Push(StackItem** top, const wchar_t* text) {
  if (!top) return;
  const std::size_t n = lstrlenW(text);
  auto* item = static_cast<StackItem*>(GlobalAlloc(GPTR, sizeof(StackItem) + n * sizeof(wchar_t)));
  if (!item) return;
  lstrcpynW(item->text, text, static_cast<int>(n + 1));
  item->next = *top;
  *top = item;
}

template <bool (*Check)(const std::string&)>
void Answer(StackItem** top) {
  const std::wstring path = Pop(top);
  Push(top, Check(zv::win32::Utf8(path)) ? L"1" : L"0");
}

}  // namespace

extern "C" {
__declspec(dllexport) void __cdecl Folder(HWND, int, wchar_t*, StackItem** top, void*) {
  Answer<zv::FolderIsProtected>(top);
}
__declspec(dllexport) void __cdecl Place(HWND, int, wchar_t*, StackItem** top, void*) {
  Answer<zv::PlaceIsProtected>(top);
}
__declspec(dllexport) void __cdecl Program(HWND, int, wchar_t*, StackItem** top, void*) {
  Answer<zv::ProgramIsProtected>(top);
}
}
