#include "platform/read_back_file.h"

#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <utility>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/win32/place_calls.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

constexpr DWORD LARGEST_READ = DWORD{1} << 30;

bool is_folder(const FilePlace& place) {
    const DWORD attributes = file_attributes(place);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

struct ReadBackFile::Handle {
    WinHandle file;
    std::string path;  // for messages
    bool may_give_back = false;
    bool sparse = false;
    uint64_t given_back = 0;  // the bytes before this are freed
};

ReadBackFile::ReadBackFile(std::unique_ptr<Handle> h, uint64_t size) : h_(std::move(h)), size_(size) {}
ReadBackFile::ReadBackFile(ReadBackFile&& o) noexcept = default;
ReadBackFile& ReadBackFile::operator=(ReadBackFile&& o) noexcept = default;
ReadBackFile::~ReadBackFile() = default;

ReadBackFile ReadBackFile::open(const FilePlace& place, Use use) {
    const std::string& path = place.subject();
    auto h = std::make_unique<Handle>();
    h->path = path;
    h->may_give_back = use == Use::give_back;
    // Shared whole: the job's owner removes the file while it may still be open here. A file
    // whose bytes are freed is written: opened as itself, never through a link at the name, and
    // judged (util/file_open.h) before anything is freed. In a held folder through its handle.
    h->file.reset(create_file(place, GENERIC_READ | (h->may_give_back ? GENERIC_WRITE | READ_CONTROL : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | (h->may_give_back ? FILE_FLAG_OPEN_REPARSE_POINT : 0)));
    if (!h->file.valid()) {
        const DWORD error = GetLastError();
        // A folder is refused as "access denied", which would send the reader the wrong way.
        if (error == ERROR_ACCESS_DENIED && is_folder(place)) throw os_error(EISDIR, path);
        throw windows_error(error, path);
    }
    if (GetFileType(h->file.get()) != FILE_TYPE_DISK) throw os_error(EINVAL, path);
    if (h->may_give_back) refuse_foreign_file(h->file.get(), path, place.held());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h->file.get(), &size)) throw last_windows_error(path);
    return ReadBackFile(std::move(h), static_cast<uint64_t>(size.QuadPart));
}

size_t ReadBackFile::read_at(uint64_t offset, char* to, size_t n) {
    size_t got = 0;
    while (got < n) {
        const uint64_t at = offset + got;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD k = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, LARGEST_READ));
        if (!ReadFile(h_->file.get(), to + got, want, &k, &place)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            throw windows_error(error, h_->path);
        }
        if (k == 0) break;
        got += k;
    }
    return got;
}

void ReadBackFile::give_back(uint64_t end) noexcept {
    if (!h_->may_give_back || end <= h_->given_back) return;
    DWORD unused = 0;
    // Only a sparse file frees the room of zeroed ranges; a file system without sparse files
    // refuses the first call, and the bytes then go with the file.
    if (!h_->sparse) {
        h_->sparse = DeviceIoControl(h_->file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    }
    FILE_ZERO_DATA_INFORMATION range{};
    range.FileOffset.QuadPart = static_cast<LONGLONG>(h_->given_back);
    range.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(end);
    if (h_->sparse &&
        DeviceIoControl(h_->file.get(), FSCTL_SET_ZERO_DATA, &range, sizeof range, nullptr, 0, &unused, nullptr)) {
        h_->given_back = end;
        return;
    }
    // This costs room for a while, never a byte of the job: a file system that cannot do it is
    // not asked again for every block.
    h_->may_give_back = false;
}

}  // namespace kestrelink::platform
