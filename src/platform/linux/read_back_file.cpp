#include "platform/read_back_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/fd.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/file_place.h"

namespace kestrelink::platform {

struct ReadBackFile::Handle {
    Fd fd;
    std::string path;  // for messages
    bool may_give_back = false;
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
    // A file whose bytes are freed is written: opened without following a link at the name, not
    // blocking on a pipe planted there, and judged (util/file_open.h) before anything is freed. A
    // job's file in the folder the role holds is reached relative to it, a link there never
    // followed.
    const bool held = place.held();
    h->fd.reset(::openat(
        held ? place.folder() : AT_FDCWD, place.name().c_str(),
        (h->may_give_back ? O_RDWR | O_NOFOLLOW | O_NONBLOCK : O_RDONLY) | (held ? O_NOFOLLOW : 0) | O_CLOEXEC));
    if (!h->fd.valid()) throw os_error(errno, path);
    if (h->may_give_back) refuse_foreign_file(h->fd.get(), path, held);
    struct stat st {};
    if (::fstat(h->fd.get(), &st) != 0) throw os_error(errno, path);
    // A folder opens for reading too, and would read as nothing at all.
    if (!S_ISREG(st.st_mode)) throw os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    return ReadBackFile(std::move(h), static_cast<uint64_t>(st.st_size));
}

size_t ReadBackFile::read_at(uint64_t offset, char* to, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(h_->fd.get(), to + got, n - got, static_cast<off_t>(offset + got));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) throw os_error(errno, h_->path);
        if (k == 0) break;
        got += static_cast<size_t>(k);
    }
    return got;
}

void ReadBackFile::give_back(uint64_t end) noexcept {
    if (!h_->may_give_back || end <= h_->given_back) return;
    if (::fallocate(h_->fd.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(h_->given_back),
                    static_cast<off_t>(end - h_->given_back)) == 0) {
        h_->given_back = end;
        return;
    }
    // This costs room for a while, never a byte of the job: its bytes are freed with the file
    // instead, and a file system that cannot do it is not asked again for every block.
    h_->may_give_back = false;
}

}  // namespace kestrelink::platform
