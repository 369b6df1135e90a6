#include "support/links.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "util/win32/win_handle.h"
#endif

namespace kestrelink::test {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// Whether a link stands at `at`: a name that is a reparse point.
bool is_link(const fs::path& at) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The reparse data of a mount point (a junction): the tag, the length of what follows the first
// eight bytes, then the offsets and lengths in bytes of the two names in `names` (lengths without
// their closing zero): the name the system follows, "\??\" and the full path, and the one shown.
struct MountPointData {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    WCHAR names[1];
};

// A junction at `at` to the folder `target`: an empty folder made at `at` and turned into a
// reparse point; the folder goes again when the system refuses.
bool plant_junction(const fs::path& target, const fs::path& at) {
    const std::wstring print = fs::absolute(target).wstring();
    const std::wstring substitute = L"\\??\\" + print;
    const size_t names_size = (substitute.size() + 1 + print.size() + 1) * sizeof(WCHAR);
    const size_t data_length =
        offsetof(MountPointData, names) - offsetof(MountPointData, substitute_offset) + names_size;
    if (data_length > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return false;
    std::vector<std::byte> buffer(offsetof(MountPointData, names) + names_size);
    auto* data = reinterpret_cast<MountPointData*>(buffer.data());
    data->tag = IO_REPARSE_TAG_MOUNT_POINT;
    data->data_length = static_cast<USHORT>(data_length);
    data->substitute_offset = 0;
    data->substitute_length = static_cast<USHORT>(substitute.size() * sizeof(WCHAR));
    data->print_offset = static_cast<USHORT>((substitute.size() + 1) * sizeof(WCHAR));
    data->print_length = static_cast<USHORT>(print.size() * sizeof(WCHAR));
    WCHAR* names = data->names;
    std::copy(substitute.begin(), substitute.end(), names);
    names[substitute.size()] = L'\0';
    std::copy(print.begin(), print.end(), names + substitute.size() + 1);
    names[substitute.size() + 1 + print.size()] = L'\0';

    if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
    bool made = false;
    {
        const WinHandle folder(CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD returned = 0;
        made = folder && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    }
    if (made && is_link(at)) return true;
    RemoveDirectoryW(at.c_str());
    return false;
}

}  // namespace

bool plant_link(const fs::path& target, const fs::path& at) {
    const bool folder = fs::is_directory(target);
    if (folder && plant_junction(target, at)) return true;
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    return CreateSymbolicLinkW(at.c_str(), target.c_str(), flags) && is_link(at);
}

#else

bool plant_link(const fs::path& target, const fs::path& at) {
    fs::create_symlink(target, at);
    return true;
}

#endif

}  // namespace kestrelink::test
