#include "platform/paths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path_segments.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

namespace fs = std::filesystem;

// POSIX leaves a path that begins with exactly two slashes to the system; it is kept as it is,
// so such a path still reads as another computer's.
std::string normalised(const std::string& path) {
    size_t roots = 0;
    if (path.starts_with("//") && !path.starts_with("///"))
        roots = 2;
    else if (path.starts_with('/'))
        roots = 1;
    const std::string out = std::string(roots, '/') + joined_segments(resolved_segments(path, '/', roots > 0), '/');
    return out.empty() ? "." : out;
}

class LinuxPaths : public Paths {
public:
    std::string absolute(const std::string& path) override {
        if (path.starts_with('/')) return normalised(path);
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        return normalised((ec ? std::string("/") : here.string()) + "/" + path);
    }

    bool is_dir(const std::string& path) override {
        std::error_code ec;
        return !path.empty() && fs::is_directory(path, ec);
    }

    std::string final_path(const std::string& path) override {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(path, ec);
        return ec ? path : resolved.string();
    }

    bool is_network(const std::string& path) override { return path.starts_with("//") || path.starts_with("\\\\"); }

    // Linux file systems tell letter case apart.
    std::string comparable(const std::string& path) override { return path; }
};

}  // namespace

Paths& native_paths() {
    static Lasting<LinuxPaths> p;
    return p.get();
}

}  // namespace kestrelink::platform
