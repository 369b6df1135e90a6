/*
 * Runs a test body in a folder on a small disk, and fills a disk up to a chosen remainder. On
 * Windows the folder is a new one on the drive small_drive names; elsewhere it is a temporary
 * folder used as a mount point. Filling writes one file until the disk takes no more and then
 * shortens it.
 */
#include "support/full_disk.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/temp_dir.h"
#include "util/file_open.h"
#include "util/random.h"
#include "util/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "support/mount_point.h"
#endif

namespace kestrelink::test {

namespace fs = std::filesystem;

namespace {

// The file system's page: every write of this many bytes either fits whole or not at all.
constexpr size_t PAGE = 4096;

#ifdef _WIN32
// Writes pages of zeros into a new file until the drive takes no more.
void write_until_full(const fs::path& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("no filler " + file.string());
    const std::string page(PAGE, '\0');
    DWORD n = 0;
    // A write can succeed with fewer bytes than asked, so the count is compared as well.
    while (WriteFile(h, page.data(), static_cast<DWORD>(page.size()), &n, nullptr) && n == page.size()) {
    }
    CloseHandle(h);
}
#else
void write_until_full(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("no filler " + file.string());
    const std::string page(PAGE, '\0');
    // A failed write gives -1 and a nearly full disk may give a short count; neither equals 4096,
    // so both end the loop.
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    ::close(fd);
}
#endif

}  // namespace

std::optional<fs::path> small_drive() {
    const char* drive = std::getenv("KL_SMALL_DRIVE");
    // A variable that is set but empty counts as no drive.
    if (!drive || !*drive) return std::nullopt;
    return fs::path(drive);
}

#ifdef _WIN32
std::optional<int> on_small_disk(const std::function<int(const fs::path&)>& body) {
    const std::optional<fs::path> drive = small_drive();
    if (!drive) return std::nullopt;
    // The Linux path as Wine's drive Z: shows it.
    std::string windows = "Z:";
    // A drive of "/mnt/small" becomes "Z:\mnt\small".
    for (char c : drive->generic_string())
        windows += c == '/' ? '\\' : c;
    // The random name keeps runs that share the drive out of each other's folders.
    const fs::path folder = path_from_utf8(windows + "\\disk-" + hex_encode(random_bytes(6)));
    fs::create_directories(folder);
    // This value is returned when the body throws: the exception stops at the catch below, so the
    // folder is still removed.
    int result = 99;
    try {
        result = body(folder);
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return result;
}
#else
std::optional<int> on_small_disk(const std::function<int(const fs::path&)>& body) {
    // Declared first so that the folder outlasts the call that mounts on it.
    const TempDir at;
    return with_mount_point(
        at.path(), [&] { return body(at.path()); }, SMALL_DISK);
}
#endif

fs::path fill_up(const fs::path& folder, uint64_t room) {
    const fs::path filler = folder / "filler";
    write_until_full(filler);
    const uint64_t size = fs::file_size(filler);
    // Both numbers are unsigned, so without this check a larger room would wrap the subtraction
    // below to a huge size.
    if (room > size) throw std::runtime_error("the filler holds less than the room asked for");
    // Cutting the end gives that many bytes back to the disk: a filler of 1048576 bytes with a
    // room of 8192 shrinks to 1040384. With a room of 0 it stays whole.
    if (room) fs::resize_file(filler, size - room);
    return filler;
}

}  // namespace kestrelink::test
