/*
 * Puts something at a path that exists but refuses to be opened for reading, without relying on
 * file permissions. On Windows it is a real file held by a handle that does not share reading, so
 * the refusal ends with the RefusedRead and only then can refused_file_kept compare the bytes.
 * Elsewhere it is the name of a Unix socket, which outlives the object.
 */
#include "support/refused_read.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.h"

namespace kestrelink::test {

#ifdef _WIN32

RefusedRead::RefusedRead(const std::filesystem::path& path, const std::string& bytes) {
    write_file(path, bytes);
    // Sharing only deletion makes other opens for reading or writing fail, while the file can
    // still be renamed or deleted.
    const HANDLE h =
        CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("not held: " + path.string());
    held_ = h;
}

RefusedRead::~RefusedRead() {
    CloseHandle(held_);
}

bool refused_file_kept(const std::filesystem::path& path, const std::string& bytes) {
    return read_file(path) == bytes;
}

#else

RefusedRead::RefusedRead(const std::filesystem::path& path, const std::string&) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = path.string();
    // The terminating zero has to fit too: with Linux's 108 bytes, 107 pass and 108 throw.
    if (name.size() >= sizeof addr.sun_path) throw std::runtime_error("too long for a socket: " + name);
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    // bind creates the name itself and fails when something is already at the path.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);  // the name stays, and every open of it is still refused
    if (!bound) throw std::runtime_error("not bound: " + name);
}

RefusedRead::~RefusedRead() = default;

bool refused_file_kept(const std::filesystem::path& path, const std::string&) {
    return std::filesystem::is_socket(path);
}

std::optional<std::string> write_only_file() {
    for (const char* candidate :
         {"/sys/bus/platform/drivers_probe", "/sys/bus/cpu/drivers_probe", "/sys/bus/pci/rescan"}) {
        const int fd = ::open(candidate, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EACCES) {
            // Only EACCES counts; a candidate that is not there fails otherwise, and the next is
            // tried.
            return candidate;
        }
    }
    return std::nullopt;
}

#endif

}  // namespace kestrelink::test
