#include "util/held_folder.h"

#include <mutex>
#include <utility>
#include <vector>

#include "util/lasting.h"

namespace kestrelink {

namespace {

struct Entry {
    unsigned long long id;
    std::string path;
    SystemHandle folder;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;  // the newest last
    unsigned long long next = 1;
};

Registry& registry() {
    static Lasting<Registry> r;
    return r.get();
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

char folded(char c) {
#ifdef _WIN32
    if (c == '/') return '\\';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
#endif
    return c;
}

// `path` without separators at its end and without a leading "./": a folder handle reaches a
// relative folder "data" from the working folder as "./data", the program's paths name it "data".
std::string_view plain(std::string_view path) {
    while (path.size() > 1 && is_separator(path.back()))
        path.remove_suffix(1);
    while (path.size() > 2 && path[0] == '.' && is_separator(path[1]))
        path.remove_prefix(2);
    return path;
}

bool same_path(std::string_view a, std::string_view b) {
    a = plain(a);
    b = plain(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

const Entry* find(const Registry& r, std::string_view folder) {
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it)
        if (same_path(it->path, folder)) return &*it;
    return nullptr;
}

}  // namespace

HeldFolder::HeldFolder(HeldFolder&& o) noexcept : id_(std::exchange(o.id_, 0)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& o) noexcept {
    if (this != &o) {
        HeldFolder gone(std::move(*this));
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (id_ == 0) return;
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [this](const Entry& e) { return e.id == id_; });
}

HeldFolder hold_folder(const std::string& path, SystemHandle folder) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const unsigned long long id = r.next++;
    r.entries.push_back({id, path, folder});
    return HeldFolder(id);
}

std::optional<HeldName> held_name(std::string_view path) {
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    if (cut == 0 || cut == path.size()) return std::nullopt;
    std::string_view folder = path.substr(0, cut - 1);
    if (folder.empty()) folder = path.substr(0, 1);  // a name in the root folder
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const Entry* e = find(r, folder);
    if (!e) return std::nullopt;
    return HeldName{e->folder, std::string(path.substr(cut))};
}

bool is_held_folder(std::string_view path) {
    return held_folder(path).has_value();
}

std::optional<SystemHandle> held_folder(std::string_view path) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const Entry* e = find(r, path);
    if (!e) return std::nullopt;
    return e->folder;
}

}  // namespace kestrelink
