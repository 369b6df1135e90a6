#include "support/temp_dir.h"

#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "util/file.h"
#include "util/file_open.h"

namespace kestrelink::test {

namespace {

#ifdef _WIN32
// libstdc++'s remove_all goes round for ever on a name whose removal waits for a handle still
// open (Wine keeps such a name until the last handle goes, as older Windows did): every name is
// tried once here, and a link (any reparse point) is removed as itself, never entered.
void remove_each_once(const std::filesystem::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(p.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(p, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            remove_each_once(it->path());
    }
    RemoveDirectoryW(p.c_str());
}
#endif

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp here: names are drawn until one is new. The folder is the user's %TEMP%.
    std::random_device draw;
    for (int tries = 0; tries < 100; ++tries) {
        auto p = std::filesystem::temp_directory_path() / ("kl-test-" + std::to_string(draw()));
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("no new temporary folder");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "kl-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
#endif
}

TempDir::~TempDir() {
#ifdef _WIN32
    remove_each_once(path_);
#else
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
#endif
}

std::string TempDir::str() const {
    return utf8_of(path_);
}

std::filesystem::path TempDir::operator/(const std::string& name) const {
    return path_ / path_from_utf8(name);
}

std::string read_file(const std::filesystem::path& p) {
    return kestrelink::read_file(utf8_of(p));
}

std::string read_file(const std::string& utf8_path) {
    return kestrelink::read_file(utf8_path);
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    write_file(utf8_of(p), bytes);
}

void write_file(const std::string& utf8_path, const std::string& bytes) {
    make_parent_folder(utf8_path);
    write_file_atomic(utf8_path, bytes);
}

::testing::AssertionResult file_holds(const std::filesystem::path& p, const std::string& expected) {
    std::error_code ec;
    const std::string got = std::filesystem::is_regular_file(p, ec) ? read_file(p) : "(no file)";
    if (got == expected) return ::testing::AssertionSuccess();
    auto tail = [](const std::string& s) { return s.substr(s.size() - std::min<size_t>(s.size(), 80)); };
    return ::testing::AssertionFailure() << p << ": " << got.size() << " bytes ending «" << tail(got) << "», not "
                                         << expected.size() << " ending «" << tail(expected) << "»";
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.insert(utf8_of(e.path().filename()));
    return out;
}

}  // namespace kestrelink::test
