/*
 * Sorts a failed read into one of two states that before_replacing consults: a refusal, which no
 * method here clears, and bad content, which blocks replacement only until keep_bad_copy succeeds.
 */
#include "util/unreadable_file.h"

#include <fmt/format.h>

#include "util/file.h"

namespace kestrelink {

std::optional<OsError> UnreadableFile::note(const FilePlace& path, const std::exception_ptr& error) {
    // Rethrowing reveals the type behind the pointer, which must not be null; anything but OsError
    // counts as bad content and goes on to the copy below.
    try {
        std::rethrow_exception(error);
    } catch (const OsError&) {
        refused_ = error;
        return std::nullopt;
    } catch (...) {
    }
    std::optional<OsError> failure = keep_bad_copy(path);
    copy_missing_ = failure.has_value();
    return failure;
}

void UnreadableFile::throw_if_refused() const {
    if (refused_) std::rethrow_exception(refused_);
}

void UnreadableFile::before_replacing(const FilePlace& path) {
    throw_if_refused();
    if (!copy_missing_) return;
    if (const std::optional<OsError> failure = keep_bad_copy(path))
        throw OsError(failure->code, failure->windows_code,
                      fmt::format("файл «{}» не заменён: он не прочитался, а копию «{}.bad» сохранить не удалось ({})",
                                  path.subject(), path.subject(), failure->what()));
    copy_missing_ = false;
}

}  // namespace kestrelink
