#include "util/unicode_regex.h"

#include <unicode/regex.h>

#include "util/errors.h"
#include "util/icu_text.h"

namespace kestrelink {

// The compiled pattern is shared read-only; every call makes its own matcher, so one Regex can
// serve many threads at once.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;

    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        if (U_FAILURE(status) || !m) throw RuntimeError(std::string("регулярное выражение: ") + u_errorName(status));
        return m;
    }
};

Regex::Regex(std::string_view pattern, bool ignore_case) : impl_(std::make_unique<Impl>()) {
    // \b keeps its plain meaning (between a word character of any script and a non-word
    // character); UAX #29 word breaks would, for instance, hide "tun" inside "tun.adapter".
    uint32_t flags = ignore_case ? UREGEX_CASE_INSENSITIVE : 0;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    impl_->pattern.reset(icu::RegexPattern::compile(to_icu(pattern), flags, where, status));
    if (U_FAILURE(status) || !impl_->pattern) {
        throw RuntimeError("неверное регулярное выражение «" + std::string(pattern) + "»: " + u_errorName(status));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;

bool Regex::search(std::string_view s) const {
    icu::UnicodeString input = to_icu(s);
    UErrorCode status = U_ZERO_ERROR;
    bool found = impl_->matcher(input)->find(0, status);
    return U_SUCCESS(status) && found;
}

bool Regex::match_start(std::string_view s) const {
    icu::UnicodeString input = to_icu(s);
    UErrorCode status = U_ZERO_ERROR;
    bool found = impl_->matcher(input)->lookingAt(status);
    return U_SUCCESS(status) && found;
}

bool Regex::full_match(std::string_view s) const {
    icu::UnicodeString input = to_icu(s);
    UErrorCode status = U_ZERO_ERROR;
    bool found = impl_->matcher(input)->matches(status);
    return U_SUCCESS(status) && found;
}

namespace {

// The groups of the match `m` stands on; a group that took no part is "".
std::vector<std::string> groups_of(icu::RegexMatcher& m) {
    std::vector<std::string> groups;
    for (int32_t g = 0; g <= m.groupCount(); ++g) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = m.start(g, status);
        if (U_FAILURE(status) || start < 0) {
            groups.emplace_back();
            continue;
        }
        groups.push_back(from_icu(m.group(g, status)));
    }
    return groups;
}

}  // namespace

std::optional<std::vector<std::string>> Regex::find(std::string_view s) const {
    icu::UnicodeString input = to_icu(s);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(0, status) || U_FAILURE(status)) return std::nullopt;
    return groups_of(*m);
}

std::vector<std::vector<std::string>> Regex::find_all(std::string_view s) const {
    icu::UnicodeString input = to_icu(s);
    auto m = impl_->matcher(input);
    std::vector<std::vector<std::string>> all;
    while (m->find())
        all.push_back(groups_of(*m));
    return all;
}

std::string Regex::replace_all(std::string_view s, std::string_view with) const {
    icu::UnicodeString input = to_icu(s);
    icu::UnicodeString replacement = to_icu(with);
    auto m = impl_->matcher(input);
    icu::UnicodeString out;
    int32_t last = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Built by hand: ICU's own replacement text gives "$" and "\" a meaning.
    while (m->find() && U_SUCCESS(status)) {
        int32_t start = m->start(status);
        int32_t end = m->end(status);
        out.append(input, last, start - last);
        out.append(replacement);
        last = end;
    }
    out.append(input, last, input.length() - last);
    return from_icu(out);
}

}  // namespace kestrelink
