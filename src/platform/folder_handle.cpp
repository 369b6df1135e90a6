// The parts of the folder handle that are the same on every system: what is done with a folder
// that should be the program's own, over the small steps each system takes its own way.
#include "platform/folder_handle.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/ownership.h"
#include "util/errors.h"
#include "util/random.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

// A folder made anew is taken by someone else before this process opens it only where others may
// add to the folder above (ProgramData); each round moves their entry aside, so a few suffice.
constexpr int OWN_TRIES = 4;
// Random names for a folder moved aside: one already taken is passed over.
constexpr int ASIDE_TRIES = 8;
constexpr size_t ASIDE_RANDOM = 8;

// Copies the regular files of `from` that are the program's own into `to`, through the two
// handles; answers their names. What is not the program's own stays where it is.
std::vector<std::string> carry_own_files(const FolderHandle& from, const FolderHandle& to) {
    std::vector<std::string> carried;
    for (const std::string& name : from.names()) {
        if (!from.own_file(name)) continue;
        const std::string bytes = from.read_file(name);
        NewFile copy = to.create_file(name);
        copy.write(bytes);
        copy.close();
        carried.push_back(name);
    }
    // Named in a warning, in an order that does not depend on the file system.
    std::sort(carried.begin(), carried.end());
    return carried;
}

}  // namespace

std::string not_own_text(const std::string& path) {
    return fmt::format("папка «{}» не защищена: её может подменить или изменить не только администратор",
                       cp_shorten(path, NAME_CUT));
}

std::string moved_aside_text(const std::vector<MovedAside>& moved) {
    std::vector<std::string> each;
    for (const MovedAside& m : moved)
        each.push_back(fmt::format("{} → {} (перенесено: {})", m.path, m.aside,
                                   m.carried.empty() ? "ничего" : fmt::format("{}", fmt::join(m.carried, ", "))));
    return fmt::format("Папки, которые мог менять не только администратор, убраны в сторону и сделаны заново: {}",
                       fmt::join(each, "; "));
}

std::string FolderHandle::move_aside(FolderHandle& held, const std::string& name) const {
    for (int attempt = 0; attempt < ASIDE_TRIES; ++attempt) {
        const std::string aside = name + ASIDE_MARK + random_choice(NAME_CHARS, ASIDE_RANDOM);
        if (rename_aside(held, name, aside)) return aside;
    }
    throw meaning_error(EEXIST, below(name));
}

FolderHandle FolderHandle::own_folder(const std::string& name, NotOwn not_own, std::vector<MovedAside>* moved) const {
    const std::string path = below(name);
    for (int attempt = 0; attempt < OWN_TRIES; ++attempt) {
        if (std::optional<FolderHandle> made = make_own_folder(name)) return std::move(*made);
        std::optional<FolderHandle> held;
        const Found found = hold(name, held);
        if (found == Found::nothing) continue;  // gone meanwhile
        if (found == Found::folder && ownership().is_own(held->fd_, path, true)) return std::move(*held);
        if (not_own == NotOwn::refuse) {
            if (found == Found::other) throw meaning_error(ENOTDIR, path);
            throw PermissionError(not_own_text(path));
        }
        MovedAside record{path, {}, {}};
        try {
            record.aside = below(move_aside(*held, name));
        } catch (const OsError& e) {
            throw PermissionError(fmt::format("{}, и убрать её в сторону не удалось ({}): в ней ничего не используется",
                                              not_own_text(path), e.what()));
        }
        std::optional<FolderHandle> made = make_own_folder(name);
        // The settings of an earlier version come along; a folder in its place made by someone
        // else meanwhile is looked at again and moved aside in its turn.
        if (made && found == Found::folder) record.carried = carry_own_files(*held, *made);
        if (moved) moved->push_back(std::move(record));
        if (made) return std::move(*made);
    }
    throw PermissionError(not_own_text(path));
}

NewFile FolderHandle::create_file(const std::string& name) const {
    return make_file(name, false);
}

NewFile FolderHandle::replace_file(const std::string& name) const {
    return make_file(name, true);
}

std::string FolderHandle::not_own_file_text(const std::string& path) {
    return fmt::format("файл «{}» не защищён: его может изменить не только администратор", cp_shorten(path, NAME_CUT));
}

}  // namespace kestrelink::platform
