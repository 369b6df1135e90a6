/*
 * Changes an account's rights on a folder by running icacls on an open descriptor instead of a
 * path. The folder is opened once in hold, and the object returned owns that descriptor, so place,
 * grant and revoke keep acting on the same folder even if it is renamed or another takes its path.
 * A folder that cannot be opened gives null; a failed grant or revoke throws RuntimeError.
 */
#include "platform/folder_rights.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/fd.h"
#include "platform/processes.h"
#include "util/errors.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

constexpr auto ICACLS_TIMEOUT = std::chrono::seconds(60);

// What /proc names the descriptor `fd` of the process `pid` ("self" for this one).
std::string fd_name(const std::string& pid, int fd) {
    return "/proc/" + pid + "/fd/" + std::to_string(fd);
}

class LinuxHeldFolder : public HeldFolder {
public:
    explicit LinuxHeldFolder(Fd fd) : fd_(std::move(fd)) {}

    std::string place() const override {
        std::vector<char> buf(4096);
        for (;;) {
            const ssize_t n = ::readlink(fd_name("self", fd_.get()).c_str(), buf.data(), buf.size());
            if (n < 0) return {};
            // readlink cuts a long target silently, so a full buffer counts as cut: n of 4096
            // retries with 8192.
            if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
            buf.resize(buf.size() * 2);
        }
    }

    void grant(const std::string& account_full, bool modify) override {
        // Without modify, account "bob" becomes "bob:(OI)(CI)RX", which files and subfolders
        // inherit; ":r" replaces rights granted to it explicitly before.
        icacls({"/grant:r", account_full + (modify ? ":(OI)(CI)M" : ":(OI)(CI)RX")}, "права на папку не выданы");
    }

    void revoke(const std::string& account_full) override {
        icacls({"/remove:g", account_full}, "права на папку не сняты");
    }

private:
    // The tool runs with this process's user, which may follow the magic link of its descriptor.
    // `failed` begins the error's text.
    void icacls(const std::vector<std::string>& what, const std::string& failed) const {
        // The pid is spelled out because "self" would mean the tool's own process, where O_CLOEXEC
        // has closed this descriptor.
        std::vector<std::string> argv = {"icacls", fd_name(std::to_string(::getpid()), fd_.get())};
        argv.insert(argv.end(), what.begin(), what.end());
        RunOptions options;
        options.timeout = ICACLS_TIMEOUT;
        RunResult r;
        try {
            r = processes().run(argv, options);
        } catch (const OsError& e) {
            throw RuntimeError(failed + ": " + e.what());
        }
        if (r.exit_code != 0) throw RuntimeError(failed + ": icacls, код " + std::to_string(r.exit_code));
    }

    Fd fd_;
};

class LinuxFolderRights : public FolderRights {
public:
    std::unique_ptr<HeldFolder> hold(const std::string& path) override {
        Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) return nullptr;
        return std::make_unique<LinuxHeldFolder>(std::move(fd));
    }
};

}  // namespace

FolderRights& native_folder_rights() {
    static Lasting<LinuxFolderRights> rights;
    return rights.get();
}

}  // namespace kestrelink::platform
