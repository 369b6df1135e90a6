/*
 * Judges ownership from tables of paths that a test fills, after checking the open handle for a
 * second name. The tables come before the native judgement, which is_own asks only when
 * real_owners is set. Questions about a program's path go through others_may_change, which records
 * them under the mutex.
 */
#include "fakes/fake_ownership.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif
#include "util/errors.h"

namespace kestrelink::test {

namespace {

// Whether the file open as `h` is known to have more names than one; the machine shows that on
// every system, so the seam's rule is kept here too.
bool second_name(platform::native_handle h) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(reinterpret_cast<HANDLE>(h), &info) && info.nNumberOfLinks > 1;
#else
    struct stat st {};
    return ::fstat(h, &st) == 0 && st.st_nlink > 1;
#endif
}

}  // namespace

FakeOwnership::FakeOwnership() {
    platform::set_ownership(this);
}
FakeOwnership::~FakeOwnership() {
    platform::set_ownership(nullptr);
}

bool FakeOwnership::is_own(platform::native_handle h, const std::string& path, bool folder) {
    if (on_is_own) on_is_own(path);
    // Folders are exempt because on POSIX systems a directory commonly has a link count above 1.
    if (!folder && second_name(h)) return false;
    {
        std::lock_guard hold(mu_);
        // Unreadable wins over foreign when a path is in both tables.
        if (const auto found = unreadable.find(path); found != unreadable.end()) throw os_error(found->second, path);
        if (foreign.contains(path)) return false;
        if (!real_owners) return true;
    }
    return platform::native_ownership().is_own(h, path, folder);
}

bool FakeOwnership::others_may_read(platform::native_handle, const std::string& path) {
    std::lock_guard hold(mu_);
    return !owner_only.contains(path);
}

void FakeOwnership::between_moves(const std::string& path) {
    if (on_between_moves) on_between_moves(path);
}

std::vector<std::pair<std::string, FakeOwnership::OnPath>> FakeOwnership::asked_on_path() const {
    std::lock_guard hold(mu_);
    return asked_;
}

bool FakeOwnership::others_may_change(const std::string& path, OnPath entry) {
    std::lock_guard hold(mu_);
    asked_.emplace_back(path, entry);
    const auto found = on_path.find(path);
    if (found == on_path.end()) return false;
    // An `add` entry counts unless the folder is asked about as `above`; `change` and `link` count
    // in both places.
    return found->second != Others::add || entry != OnPath::above;
}

}  // namespace kestrelink::test
