/*
 * Plays a Windows folder tree from plain tables, on whatever system the tests run. Paths are
 * normalized first, then led through the aliases, and folded for case only when compared, so
 * results keep the spelling they were given.
 */
#include "fakes/fake_paths.h"

#include <algorithm>

#include "platform/windows_path.h"

namespace kestrelink::test {

namespace {

// Whether `path` is `head` or lies below it; both in comparable form.
bool under(const std::string& path, const std::string& head) {
    // The added backslash keeps C:\Database from counting as below C:\Data.
    return path == head || path.starts_with(head.ends_with('\\') ? head : head + "\\");
}

}  // namespace

FakePaths::FakePaths() {
    platform::set_paths(this);
}
FakePaths::~FakePaths() {
    platform::set_paths(nullptr);
}

void FakePaths::folder(const std::string& path) {
    std::string p = platform::windows_normpath(path);
    while (true) {
        folders.push_back(p);
        const size_t cut = p.find_last_of('\\');
        // For C:\A\B this adds C:\A\B, C:\A and C:\, where the loop ends.
        if (cut == std::string::npos || p.ends_with('\\')) break;
        // The drive's root keeps its backslash: "C:\".
        p = p.substr(0, cut).ends_with(':') ? p.substr(0, cut + 1) : p.substr(0, cut);
    }
}

std::string FakePaths::absolute(const std::string& path) {
    return platform::windows_normpath(platform::windows_join(cwd, path));
}

bool FakePaths::is_dir(const std::string& path) {
    // The asked path is resolved but the table entries are not, so a folder listed under its alias
    // is not found.
    const std::string wanted = comparable(final_path(platform::windows_normpath(path)));
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return comparable(f) == wanted; });
}

std::string FakePaths::final_path(const std::string& path) {
    std::string p = platform::windows_normpath(path);
    // An alias may lead to another one; a table that loops stops after a few rounds.
    for (int round = 0; round < 8; ++round) {
        const std::string folded = comparable(p);
        std::string head, target;
        for (const auto& [alias, leads_to] : aliases) {
            const std::string a = platform::windows_normpath(alias);
            // The longest matching alias wins, so one for a subfolder overrides one for its
            // parent.
            if (under(folded, comparable(a)) && a.size() > head.size()) {
                head = a;
                target = leads_to;
            }
        }
        if (head.empty()) break;
        // With C:\PROGRA~1 leading to C:\Program Files, C:\PROGRA~1\App loses its first 11
        // characters, and normalizing removes the doubled backslash before App.
        p = platform::windows_normpath(target + "\\" + p.substr(std::min(head.size(), p.size())));
    }
    return p;
}

bool FakePaths::is_network(const std::string& path) {
    return platform::windows_normpath(path).starts_with("\\\\");
}

std::string FakePaths::comparable(const std::string& path) {
    return platform::windows_comparable(path);
}

}  // namespace kestrelink::test
