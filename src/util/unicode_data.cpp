/*
 * Answers questions about case and character properties by binary search in the tables of
 * unicode_table.inc, which is included after the row structs because its tables are built from
 * them. The lookups rely on rows in ascending order and on ranges that do not overlap. A code
 * point without a row is an ordinary case: the mapping functions append it unchanged, the property
 * tests say false and decimal_value gives -1.
 */
#include "util/unicode_data.h"

#include <algorithm>
#include <cstddef>

namespace kestrelink {

namespace {

struct CaseMapping {
    char32_t from;
    char32_t to[3];  // unused places are 0
};

struct CodeRange {
    char32_t first, last;
};

struct DigitRun {
    char32_t first, last;
    int first_value;
};

#include "util/unicode_table.inc"

template <size_t N>
const CaseMapping* mapping_of(const CaseMapping (&table)[N], char32_t c) {
    const CaseMapping* end = table + N;
    const CaseMapping* at =
        std::lower_bound(table, end, c, [](const CaseMapping& m, char32_t v) { return m.from < v; });
    return at != end && at->from == c ? at : nullptr;
}

template <size_t N>
void append_mapped(const CaseMapping (&table)[N], std::u32string& out, char32_t c) {
    const CaseMapping* m = mapping_of(table, c);
    if (m == nullptr) {
        out.push_back(c);
        return;
    }
    for (char32_t to : m->to) {
        if (to == 0) break;
        out.push_back(to);
    }
}

// The row whose range holds `c`, or nullptr.
template <class Row, size_t N>
const Row* row_of(const Row (&table)[N], char32_t c) {
    const Row* end = table + N;
    // Finds the first row whose last is not below c; only that row can hold c, so checking first
    // settles it. With ranges 10-20 and 30-40, 25 lands on 30-40 and is refused.
    const Row* at = std::lower_bound(table, end, c, [](const Row& r, char32_t v) { return r.last < v; });
    return at != end && at->first <= c ? at : nullptr;
}

}  // namespace

void append_lower(std::u32string& out, char32_t c) {
    append_mapped(LOWER, out, c);
}

void append_upper(std::u32string& out, char32_t c) {
    append_mapped(UPPER, out, c);
}

bool is_cased(char32_t c) {
    return row_of(CASED, c) != nullptr;
}

bool is_case_ignorable(char32_t c) {
    return row_of(CASE_IGNORABLE, c) != nullptr;
}

bool is_default_ignorable(char32_t c) {
    return row_of(DEFAULT_IGNORABLE_CODE_POINT, c) != nullptr;
}

int decimal_value(char32_t c) {
    const DigitRun* run = row_of(DIGITS, c);
    return run == nullptr ? -1 : run->first_value + static_cast<int>(c - run->first);
}

}  // namespace kestrelink
