// Not written for Windows yet: every call fails plainly, with a text for the user.
#include "platform/folder_handle.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

OpenFile::OpenFile(OpenFile&& o) noexcept : fd_(std::exchange(o.fd_, NO_NATIVE_HANDLE)), path_(std::move(o.path_)) {}
OpenFile::~OpenFile() = default;
void OpenFile::write(std::string_view) {
    not_implemented_on_windows("folder_handle");
}
void NewFile::close() {
    not_implemented_on_windows("folder_handle");
}
std::FILE* UnnamedFile::read_stream() const {
    not_implemented_on_windows("folder_handle");
}
FolderHandle FolderHandle::open_trusted(const std::string&) {
    not_implemented_on_windows("folder_handle");
}
std::pair<FolderHandle, std::string> FolderHandle::open_parent(const std::string&) {
    not_implemented_on_windows("folder_handle");
}
FolderHandle::FolderHandle(FolderHandle&& o) noexcept
    : fd_(std::exchange(o.fd_, NO_NATIVE_HANDLE)), path_(std::move(o.path_)) {}
FolderHandle::~FolderHandle() = default;
std::string FolderHandle::name() const {
    not_implemented_on_windows("folder_handle");
}
FolderHandle FolderHandle::folder(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
FolderHandle FolderHandle::private_folder(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
void FolderHandle::remove_tree(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
NewFile FolderHandle::create_file(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
NewFile FolderHandle::replace_file(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
std::string FolderHandle::read_file(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
UnnamedFile FolderHandle::unnamed_file() const {
    not_implemented_on_windows("folder_handle");
}
bool FolderHandle::exists(const std::string&) const {
    not_implemented_on_windows("folder_handle");
}
std::vector<std::string> FolderHandle::names() const {
    not_implemented_on_windows("folder_handle");
}

}  // namespace kestrelink::platform
