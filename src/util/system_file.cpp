// The parts of the system's file calls that every system shares: the rules over the calls.
#include "util/system_file.h"

#include <algorithm>

#include "util/lasting.h"
#include "util/seam.h"

namespace kestrelink {

namespace {

// Reads go this many bytes at a time, straight into what is answered.
constexpr size_t READ_PIECE = size_t{1} << 16;

Seam<FileCalls> calls_seam;

FileCalls& system_calls() {
    static Lasting<FileCalls> calls;
    return calls.get();
}

}  // namespace

FileCalls& file_calls() {
    return calls_seam.get(system_calls);
}

void set_file_calls(FileCalls* calls) {
    calls_seam.set(calls);
}

void FileCalls::opened(SystemHandle, const std::string&) noexcept {}

// Goes through the seam too, so an installed FileCalls sees the quiet closes as well.
void SystemHandleTraits::close(SystemHandle h) noexcept {
    file_calls().close(h);
}

void write_every_byte(SystemHandle h, std::string_view bytes, std::string_view subject) {
    FileCalls& calls = file_calls();
    while (!bytes.empty()) {
        size_t done = 0;
        if (const SystemError error = calls.write(h, bytes.data(), bytes.size(), done))
            throw file_call_error(error, subject);
        // Without this, a call that reports success but takes nothing would be repeated forever.
        if (done == 0) throw full_disk_error(subject);
        // The min keeps a reported count larger than what was asked from running past the end of
        // the view.
        bytes.remove_prefix(std::min(done, bytes.size()));
    }
}

bool write_every_byte_or_lose(SystemHandle h, std::string_view bytes) noexcept {
    try {
        write_every_byte(h, bytes, {});
        return true;
    } catch (...) {
        return false;
    }
}

std::string read_every_byte(SystemHandle h, std::string_view subject) {
    FileCalls& calls = file_calls();
    std::string out;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + READ_PIECE);
        size_t got = 0;
        const SystemError error = calls.read(h, out.data() + at, READ_PIECE, got);
        // Cuts the buffer back to what came: with 65536 bytes held and 100 more read, the size
        // goes from 131072 to 65636.
        out.resize(at + (error ? 0 : std::min(got, READ_PIECE)));
        if (error) throw file_call_error(error, subject);
        // A short read does not mean the end; the loop goes on until a read brings nothing.
        if (got == 0) return out;
    }
}

SystemHandle open_system_file(const std::string& path, OpenMode mode, std::string_view subject) {
    return open_system_file(FilePlace::of_path(path), mode, subject);
}

SystemFile SystemFile::open(const std::string& path, OpenMode mode, std::string subject) {
    return open(FilePlace::of_path(path), mode, std::move(subject));
}

SystemFile SystemFile::open(const FilePlace& place, OpenMode mode, std::string subject) {
    if (subject.empty()) subject = place.subject();
    const SystemHandle h = open_system_file(place, mode, subject);
    // The subject is moved only now, since the open above still needed it for its errors.
    SystemFile file(h, std::move(subject));
    file_calls().opened(file.get(), place.subject());
    return file;
}

void SystemFile::write(std::string_view bytes) {
    // An empty write must not count as the first one, so it asks for no size.
    if (bytes.empty()) return;
    // Measured once: a later size would include bytes this object wrote itself.
    if (!measured_) {
        before_ = size();
        measured_ = true;
    }
    write_every_byte(get(), bytes, subject_);
    written_ += bytes.size();
    // Until the first seek() nobody reads position_ and end_; that call works them out afresh.
    position_ += bytes.size();
    end_ = std::max(end_, position_);
}

void SystemFile::seek(uint64_t offset) {
    if (!seeked_) {
        position_ = end_ = (measured_ ? before_ : 0) + written_;
        seeked_ = true;
    }
    if (const SystemError error = seek_handle(get(), offset)) throw file_call_error(error, subject_);
    position_ = offset;
}

std::string SystemFile::read_all() {
    return read_every_byte(get(), subject_);
}

uint64_t SystemFile::size() const {
    uint64_t n = 0;
    if (const SystemError error = file_calls().size(get(), n)) throw file_call_error(error, subject_);
    return n;
}

void SystemFile::check_whole() const {
    if (written_ == 0) return;
    // Rewritten bytes must not count twice: 100 bytes written to a new file, then 4 more after
    // seek(0), make written_ 104 while end_ stays 100.
    if (size() < (seeked_ ? end_ : before_ + written_)) throw full_disk_error(subject_);
}

void SystemFile::finish() {
    check_whole();
    // release() gives the handle up before the close is judged, so the destructor cannot close it
    // a second time when this throws.
    if (const SystemError error = file_calls().close(handle_.release())) throw file_call_error(error, subject_);
}

}  // namespace kestrelink
