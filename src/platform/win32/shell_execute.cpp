#include "platform/win32/shell_execute.h"

#include <objbase.h>

namespace kestrelink::platform {

namespace {

// COM on the calling thread while the object lives. A thread that already has it keeps it as it
// was (every call that succeeded, S_FALSE too, is balanced by one CoUninitialize); a thread in
// the other kind of apartment is not joined and is left alone.
class ComApartment {
public:
    ComApartment() noexcept
        : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComApartment() {
        if (joined_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool joined_;
};

}  // namespace

ShellStart shell_execute(const wchar_t* verb, const std::wstring& file, const wchar_t* parameters, ULONG mask,
                         int show) {
    const ComApartment com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | mask;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpParameters = parameters;
    info.nShow = show;
    ShellStart start;
    start.started = ShellExecuteExW(&info);
    if (!start.started) {
        start.error = GetLastError();
        return start;
    }
    start.process = WinHandle(info.hProcess);
    return start;
}

}  // namespace kestrelink::platform
