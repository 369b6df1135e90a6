#include "platform/win32/environment_block.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "util/errors.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

namespace {

struct BlockFree {
    void operator()(wchar_t* block) const noexcept { FreeEnvironmentStringsW(block); }
};

// The name of an entry: up to the first "=" after its first character, since the hidden
// variables of the current folders ("=C:=C:\…") begin with one.
std::wstring_view name_of(std::wstring_view entry) {
    const size_t eq = entry.find(L'=', 1);
    return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool name_before(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

}  // namespace

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> added;
    for (const auto& [name, value] : extra) {
        if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
            value.find('\0') != std::string::npos)
            throw os_error(EINVAL, name);
        added.push_back(utf16_of(name) + L"=" + utf16_of(value));
    }

    std::vector<std::wstring> entries;
    const std::unique_ptr<wchar_t, BlockFree> own(GetEnvironmentStringsW());
    for (const wchar_t* e = own.get(); e && *e; e += wcslen(e) + 1) {
        const std::wstring_view entry(e);
        const bool replaced = std::any_of(added.begin(), added.end(),
                                          [&](const std::wstring& a) { return same_name(name_of(a), name_of(entry)); });
        if (!replaced) entries.emplace_back(entry);
    }
    // The last of several extra variables of one name wins, as it would in a shell.
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const std::wstring& e) { return same_name(name_of(e), name_of(*it)); }))
            entries.push_back(*it);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) { return name_before(name_of(a), name_of(b)); });

    std::wstring block;
    for (const std::wstring& e : entries) {
        block += e;
        block += L'\0';
    }
    // An empty environment still needs its two NULs.
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

}  // namespace kestrelink::platform
