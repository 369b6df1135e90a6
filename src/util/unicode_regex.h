#pragma once
// Regular expressions over Unicode text (PCRE2): \w, \d, \b and case-insensitive matching
// cover Cyrillic as well as Latin letters and the digits of every script. Text that is not UTF-8
// is read with U+FFFD for its bad bytes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelink {

class Regex {
public:
    // Throws RuntimeError on a bad pattern (a programming error).
    explicit Regex(std::string_view pattern, bool ignore_case = true);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Found anywhere in `s`.
    bool search(std::string_view s) const;
    // Matches at the start of `s` (not necessarily to its end).
    bool match_start(std::string_view s) const;
    // Matches the whole of `s`.
    bool full_match(std::string_view s) const;
    // Groups of the first match found anywhere (index 0: the whole match); nullopt when none.
    // A group that took no part is "".
    std::optional<std::vector<std::string>> find(std::string_view s) const;
    // The groups of every non-overlapping match, in order, as find() gives them for one.
    std::vector<std::vector<std::string>> find_all(std::string_view s) const;
    // Every non-overlapping match replaced by `with` (taken literally).
    std::string replace_all(std::string_view s, std::string_view with) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrelink
