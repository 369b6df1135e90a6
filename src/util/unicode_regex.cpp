#include "util/unicode_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>

#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {

namespace {

std::string error_text(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    return n < 0 ? "ошибка " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buf), size_t(n));
}

struct MatchDataFree {
    void operator()(pcre2_match_data* m) const noexcept { pcre2_match_data_free(m); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// The engine reads only valid UTF-8; bad bytes become U+FFFD first, as everywhere else.
std::string valid_text(std::string_view s) {
    return is_valid_utf8(s) ? std::string(s) : decode_utf8_lossy(s);
}

}  // namespace

// The compiled pattern is shared read-only; every call brings its own match data, so one Regex
// can serve many threads at once.
struct Regex::Impl {
    struct CodeFree {
        void operator()(pcre2_code* c) const noexcept { pcre2_code_free(c); }
    };
    std::unique_ptr<pcre2_code, CodeFree> code;

    MatchData match_data() const {
        MatchData m(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        if (!m) throw std::bad_alloc();
        return m;
    }

    // Whether the pattern matches `text` from `offset` on; a failure other than "no match"
    // (the engine's own limits) is an error of the program, not a miss.
    bool run(const std::string& text, size_t offset, uint32_t options, pcre2_match_data* m) const {
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset,
                                   options | PCRE2_NO_UTF_CHECK, m, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) throw RuntimeError("регулярное выражение: " + error_text(rc));
        return true;
    }

    // Calls `each(match data)` for every non-overlapping match, in order. After an empty match
    // the same place is tried once more for a non-empty one before moving on by one character.
    template <class Each>
    void each_match(const std::string& text, Each&& each) const {
        MatchData m = match_data();
        size_t offset = 0;
        uint32_t options = 0;
        while (offset <= text.size()) {
            if (!run(text, offset, options, m.get())) {
                if (options == 0) return;
                // Nothing non-empty here: step over one whole character.
                ++offset;
                while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
                    ++offset;
                options = 0;
                continue;
            }
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.get());
            each(m.get());
            offset = ov[1];
            options = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        }
    }
};

Regex::Regex(std::string_view pattern, bool ignore_case) : impl_(std::make_unique<Impl>()) {
    // UCP gives \w, \d, \s and \b their Unicode meaning, so \b lies between a word character of
    // any script and a non-word character (and "tun" stands alone inside "tun.adapter").
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (ignore_case) options |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE where = 0;
    impl_->code.reset(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &where, nullptr));
    if (!impl_->code) {
        throw RuntimeError("неверное регулярное выражение «" + std::string(pattern) + "»: " + error_text(code));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;

bool Regex::search(std::string_view s) const {
    const std::string text = valid_text(s);
    return impl_->run(text, 0, 0, impl_->match_data().get());
}

bool Regex::match_start(std::string_view s) const {
    const std::string text = valid_text(s);
    return impl_->run(text, 0, PCRE2_ANCHORED, impl_->match_data().get());
}

bool Regex::full_match(std::string_view s) const {
    const std::string text = valid_text(s);
    return impl_->run(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, impl_->match_data().get());
}

namespace {

// The groups of the match in `m`; a group that took no part is "".
std::vector<std::string> groups_of(const std::string& text, pcre2_match_data* m) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m);
    const uint32_t pairs = pcre2_get_ovector_count(m);
    std::vector<std::string> groups;
    groups.reserve(pairs);
    for (uint32_t g = 0; g < pairs; ++g) {
        if (ov[2 * g] == PCRE2_UNSET) {
            groups.emplace_back();
            continue;
        }
        groups.push_back(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    }
    return groups;
}

}  // namespace

std::optional<std::vector<std::string>> Regex::find(std::string_view s) const {
    const std::string text = valid_text(s);
    MatchData m = impl_->match_data();
    if (!impl_->run(text, 0, 0, m.get())) return std::nullopt;
    return groups_of(text, m.get());
}

std::vector<std::vector<std::string>> Regex::find_all(std::string_view s) const {
    const std::string text = valid_text(s);
    std::vector<std::vector<std::string>> all;
    impl_->each_match(text, [&](pcre2_match_data* m) { all.push_back(groups_of(text, m)); });
    return all;
}

std::string Regex::replace_all(std::string_view s, std::string_view with) const {
    const std::string text = valid_text(s);
    std::string out;
    size_t last = 0;
    // Built by hand: the engine's own substitution gives "$" and "\" a meaning.
    impl_->each_match(text, [&](pcre2_match_data* m) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m);
        out.append(text, last, ov[0] - last);
        out.append(with);
        last = ov[1];
    });
    out.append(text, last);
    return out;
}

}  // namespace kestrelink
