// The parts of the folder handle that are the same on every system: what is done with a folder
// that should be the program's own, over the small steps each system takes its own way.
#include "platform/folder_handle.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/free_name.h"
#include "platform/ownership.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

// A folder made anew is taken by someone else before this process opens it only where others may
// add to the folder above (ProgramData); each round moves their entry aside, so a few suffice.
constexpr int OWN_TRIES = 4;
// Random names for a folder moved aside: one already taken is passed over.
constexpr int ASIDE_TRIES = 8;
constexpr size_t ASIDE_RANDOM = 8;

// Copies the regular files of `from` that are the program's own into `to`, each judged and read
// through one handle, and notes in `record` what came along and what could not. What is not the
// program's own stays where it is; nothing here throws, so a file that fails leaves the others be.
void carry_own_files(const FolderHandle& from, const FolderHandle& to, MovedAside& record) noexcept {
    try {
        std::vector<std::string> names;
        try {
            names = from.names();
        } catch (const std::exception& e) {
            record.skipped.push_back({"", e.what()});
            return;
        }
        for (const std::string& name : names) {
            bool made = false;
            try {
                const std::optional<std::string> bytes = from.read_own_file(name);
                if (!bytes) continue;
                NewFile copy = to.create_file(name);
                made = true;
                copy.write(*bytes);
                copy.close();
                record.carried.push_back(name);
            } catch (const std::exception& e) {
                record.skipped.push_back({name, e.what()});
                // Half a copy would be taken for the whole file by the next start.
                try {
                    if (made) to.remove_tree(name);
                } catch (const std::exception&) {
                }
            }
        }
        // Named in a warning, in an order that does not depend on the file system.
        std::sort(record.carried.begin(), record.carried.end());
        std::sort(record.skipped.begin(), record.skipped.end(),
                  [](const MovedAside::Skipped& a, const MovedAside::Skipped& b) { return a.name < b.name; });
    } catch (...) {
        // Out of memory for a name: what was noted so far stands.
    }
}

// Why a folder that cannot even be opened is not used: nothing about it could be judged.
std::string unopened_text(const std::string& path, const std::string& error) {
    return fmt::format("папка «{}» не проверена: открыть её не удалось ({}): в ней ничего не используется",
                       cp_shorten(path, NAME_CUT), error);
}

// Why a folder whose rights cannot be read is not used.
std::string unreadable_text(const std::string& path, const std::string& why) {
    return fmt::format("папка «{}» не проверена: её права прочитать не удалось ({})", cp_shorten(path, NAME_CUT), why);
}

// `why` it is not used, and that it could not be moved aside either.
std::string not_moved_text(const std::string& why, const std::string& error) {
    return fmt::format("{}, и убрать её в сторону не удалось ({}): в ней ничего не используется", why, error);
}

// `why` it is not used, after every round in which someone else made it anew.
std::string made_again_text(const std::string& why) {
    return fmt::format(
        "{}; каждый раз, когда её убирали в сторону, кто-то другой делал её заново: в ней ничего не используется, "
        "следующий запуск попробует снова",
        why);
}

}  // namespace

std::string not_own_text(const std::string& path) {
    return fmt::format("папка «{}» не защищена: её может подменить или изменить не только администратор",
                       cp_shorten(path, NAME_CUT));
}

std::string moved_aside_text(const std::vector<MovedAside>& moved) {
    std::vector<std::string> each;
    for (const MovedAside& m : moved) {
        std::vector<std::string> carried;
        for (const std::string& name : m.carried)
            carried.push_back(one_line(name));
        std::string what =
            fmt::format("перенесено: {}", carried.empty() ? "ничего" : fmt::format("{}", fmt::join(carried, ", ")));
        std::vector<std::string> skipped;
        for (const MovedAside::Skipped& k : m.skipped)
            skipped.push_back(k.name.empty() ? fmt::format("список файлов не прочитан — {}", one_line(k.reason))
                                             : fmt::format("{} — {}", one_line(k.name), one_line(k.reason)));
        if (!skipped.empty()) what += fmt::format("; не перенесено: {}", fmt::join(skipped, ", "));
        each.push_back(fmt::format("{} → {} ({})", one_line(m.path), one_line(m.aside), what));
    }
    return fmt::format("Папки, которые мог менять не только администратор, убраны в сторону и сделаны заново: {}",
                       fmt::join(each, "; "));
}

MovedAsideWarning::~MovedAsideWarning() {
    try {
        if (!list.empty()) log_warning("{}", moved_aside_text(list));
    } catch (...) {
        // Each move was logged the moment it happened.
    }
}

std::string MovedAsideWarning::take_text() {
    std::string text = list.empty() ? std::string() : moved_aside_text(list);
    list.clear();
    return text;
}

std::optional<FolderHandle::Aside> FolderHandle::move_aside(FolderHandle& held, const std::string& name) const {
    Renamed renamed = Renamed::moved;
    const std::optional<std::string> aside =
        take_free_name(name + ASIDE_MARK, ASIDE_RANDOM, "", ASIDE_TRIES, [&](const std::string& candidate) {
            renamed = rename_aside(held, name, candidate);
            return renamed != Renamed::aside_taken;
        });
    if (!aside) throw meaning_error(EEXIST, below(name));
    if (renamed == Renamed::not_held) return std::nullopt;
    return Aside{*aside, renamed};
}

FolderHandle FolderHandle::own_folder(const std::string& name, NotOwn not_own, std::vector<MovedAside>* moved) const {
    const std::string path = below(name);
    std::vector<MovedAside> unasked;
    std::vector<MovedAside>& records = moved ? *moved : unasked;
    std::string why = not_own_text(path);
    for (int attempt = 0; attempt < OWN_TRIES; ++attempt) {
        if (std::optional<FolderHandle> made = make_own_folder(name)) return std::move(*made);
        std::optional<FolderHandle> held;
        Found found = Found::nothing;
        try {
            found = hold(name, held);
        } catch (const OsError& e) {
            if (not_own == NotOwn::refuse) throw;
            // Someone holds it without letting others open it, or keeps this process out: it can
            // be neither judged nor moved, and is used no more than one that failed to move. What
            // others may do with it is not known, and not said.
            throw PermissionError(unopened_text(path, e.what()));
        }
        if (found == Found::nothing) continue;  // gone meanwhile
        why = not_own_text(path);
        if (found == Found::folder) {
            try {
                if (ownership().is_own(held->fd_, path, true)) return std::move(*held);
            } catch (const OsError& e) {
                why = unreadable_text(path, e.what());
            }
        }
        if (not_own == NotOwn::refuse) {
            if (found == Found::other) throw meaning_error(ENOTDIR, path);
            throw PermissionError(why);
        }
        std::optional<Aside> aside;
        try {
            aside = move_aside(*held, name);
        } catch (const OsError& e) {
            throw PermissionError(not_moved_text(why, e.what()));
        }
        // Another entry stood at the name by then, and nothing of someone else's lies aside: the
        // name is judged again.
        if (!aside) continue;
        // Whatever happens next, what was at the name lies elsewhere now: said at once, and in the
        // caller's record before a single file is copied.
        records.push_back(MovedAside{path, below(aside->name), {}, {}});
        MovedAside& record = records.back();
        if (aside->how != Renamed::moved) {
            // Put at the name by whoever may add to the folder above, and judged someone else's:
            // nothing is taken from it, and the name is judged again.
            if (aside->how == Renamed::mistaken)
                log_warning(
                    "На месте папки «{}» оказалась другая, не программы, и она убрана в сторону вместо проверенной; "
                    "из неё ничего не перенесено: {}",
                    path, record.aside);
            else
                log_warning(
                    "На месте папки «{}» оказалась другая, и она по ошибке была убрана в сторону; на место она "
                    "вернулась в обмен на то, что успели туда поставить, и теперь в стороне лежит оно: {}",
                    path, record.aside);
            continue;
        }
        log_warning("Папка «{}», которую мог менять не только администратор, убрана в сторону: {}", path, record.aside);
        std::optional<FolderHandle> made = make_own_folder(name);
        // The settings of an earlier version come along; a folder in its place made by someone
        // else meanwhile is looked at again and moved aside in its turn.
        if (made && found == Found::folder) carry_own_files(*held, *made, record);
        if (made) return std::move(*made);
    }
    throw PermissionError(made_again_text(why));
}

FolderHandle::FolderHandle(native_handle fd, std::string path)
    : fd_(fd), path_(std::move(path)), files_(reinterpret_cast<SystemHandle>(fd), path_) {}

FolderHandle::FolderHandle(FolderHandle&& o) noexcept
    : fd_(std::exchange(o.fd_, NO_NATIVE_HANDLE)), path_(std::move(o.path_)), files_(std::move(o.files_)) {}

FolderHandle::~FolderHandle() = default;

FolderHandle FolderHandle::of(const OwnFolder& folder) {
    OwnFolder again = folder.again();
    const std::string path = again.path();
#ifdef _WIN32
    return FolderHandle(reinterpret_cast<native_handle>(again.release()), path);
#else
    return FolderHandle(again.release(), path);
#endif
}

void FolderHandle::take(native_handle fd) {
    fd_ = fd;
    files_ = OwnFolder(reinterpret_cast<SystemHandle>(fd), path_);
}

NewFile FolderHandle::create_file(const std::string& name) const {
    return make_file(name, false);
}

NewFile FolderHandle::replace_file(const std::string& name) const {
    return make_file(name, true);
}

NewFile::NewFile(NewFile&& o) noexcept
    : OpenFile(std::move(o)), folder_(std::exchange(o.folder_, NO_NATIVE_HANDLE)), name_(std::move(o.name_)) {}

void NewFile::close() {
    if (!file_) return;
    try {
        file_.finish();
    } catch (...) {
        take_away();
        throw;
    }
}

std::string FolderHandle::owner_only_text() {
    return "читать его могли не все пользователи, а в новой папке его могли бы читать все";
}

std::string FolderHandle::not_own_file_text(const std::string& path) {
    return fmt::format("файл «{}» не защищён: его может изменить не только администратор", cp_shorten(path, NAME_CUT));
}

}  // namespace kestrelink::platform
