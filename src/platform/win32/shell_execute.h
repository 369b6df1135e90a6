#pragma once
// The shell's start of a file with a verb (ShellExecuteExW), the one way the Windows forms reach
// it: "runas" for a program that needs administrator rights, "open" for a file or folder.
//
//   ShellStart s = shell_execute(L"runas", exe, params.c_str(), SEE_MASK_NOCLOSEPROCESS, SW_HIDE);
//   if (!s.started) ... s.error  // ERROR_CANCELLED: the user said no at the prompt
//
// COM is there on the calling thread while the shell works, as the shell asks of its callers
// (what it starts may be handled by a shell extension, a COM object), and the start is complete
// when the call returns (SEE_MASK_NOASYNC): the threads that call it run no message loop for the
// shell to finish it in.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "util/win32/win_handle.h"

namespace kestrelink::platform {

struct ShellStart {
    bool started = false;
    DWORD error = ERROR_SUCCESS;  // GetLastError of a start that failed
    WinHandle process;            // with SEE_MASK_NOCLOSEPROCESS, when the shell hands one back
};

// `parameters` may be null; `mask` is added to SEE_MASK_NOASYNC.
ShellStart shell_execute(const wchar_t* verb, const std::wstring& file, const wchar_t* parameters, ULONG mask,
                         int show);

}  // namespace kestrelink::platform
