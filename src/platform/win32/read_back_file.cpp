// Not written for Windows yet: every call fails plainly, with a text for the user.
#include "platform/read_back_file.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

struct ReadBackFile::Handle {};

ReadBackFile::ReadBackFile(std::unique_ptr<Handle> h, uint64_t size) : h_(std::move(h)), size_(size) {}
ReadBackFile ReadBackFile::open(const std::string&, Use) {
    not_implemented_on_windows("read_back_file");
}
ReadBackFile::ReadBackFile(ReadBackFile&& o) noexcept = default;
ReadBackFile& ReadBackFile::operator=(ReadBackFile&& o) noexcept = default;
ReadBackFile::~ReadBackFile() = default;
size_t ReadBackFile::read_at(uint64_t, char*, size_t) {
    not_implemented_on_windows("read_back_file");
}
void ReadBackFile::give_back(uint64_t) noexcept {}

}  // namespace kestrelink::platform
