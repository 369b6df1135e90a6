#pragma once
// Whether a Windows test runs under Wine rather than on Windows itself. Some calls answer there
// as no Windows does (WNet without a network provider, Z: for the Linux root folder); a test of
// such an answer runs where it holds.
#ifdef _WIN32
#include <windows.h>

namespace kestrelink::test {

inline bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kestrelink::test
#endif
