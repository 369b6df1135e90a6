#include "support/temp_dir.h"

#include <stdlib.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "util/file.h"

namespace kestrelink::test {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp here: names are drawn until one is new.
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
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
    return kestrelink::read_file(p.string());
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    write_file_atomic(p.string(), bytes);
}

}  // namespace kestrelink::test
