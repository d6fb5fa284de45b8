// Where the service lives in the registry and by what names.
#pragma once

#include "platform/win32/win32.h"

namespace zv::win32::service {

inline constexpr const wchar_t* kServiceName = L"Zavavizu";
inline constexpr const wchar_t* kDisplayName = L"Zavavizu clock service";
inline constexpr const wchar_t* kServiceAccount = L"NT AUTHORITY\\LocalService";
inline constexpr const wchar_t* kServiceSidName = L"NT SERVICE\\Zavavizu";
inline constexpr const wchar_t* kServiceKey = L"Software\\Razeduru Zavavizu\\Service";
inline constexpr const wchar_t* kPolicyKey = L"Software\\Policies\\Razeduru\\Zavavizu";
// The sections the service stores values in; the install makes them.
inline constexpr const wchar_t* kSections[] = {L"Options", L"HowOften", L"Data", L"Servers"};
// The machine's own view of the registry, for a 32-bit service on 64-bit
// Windows as well: the setup and the policy tools write there.
inline constexpr REGSAM kView = KEY_WOW64_64KEY;

// The service's own SID (NT SERVICE\Zavavizu) as SDDL text; empty when the
// system cannot name it.
std::wstring ServiceSidText();

}  // namespace zv::win32::service
