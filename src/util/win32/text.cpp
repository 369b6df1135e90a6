// Stands in for the text helpers while case mapping still needs ICU.
#include "util/text.h"
#include "util/win32/not_implemented.h"

namespace kestrelink {

namespace {
// Shared by the bodies below as the module name they hand to not_implemented_on_windows.
constexpr std::string_view kModule = "util/text";
}

// The bodies have no return statement, so they rely on not_implemented_on_windows never coming
// back: running off the end of a function that returns a value is undefined behaviour. A body that
// replaces one of these calls needs its own return. The signatures must stay equal to those in
// util/text.h, since a changed parameter type defines another overload and leaves the declared one
// without a definition.
size_t cp_length(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string cp_left(std::string_view, size_t) {
    not_implemented_on_windows(kModule);
}
std::string cp_right(std::string_view, size_t) {
    not_implemented_on_windows(kModule);
}
std::string pad_right(std::string_view, size_t, char32_t) {
    not_implemented_on_windows(kModule);
}
std::string pad_left(std::string_view, size_t, char32_t) {
    not_implemented_on_windows(kModule);
}
std::string encode_utf8(char32_t) {
    not_implemented_on_windows(kModule);
}
std::u32string to_u32(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string from_u32(std::u32string_view) {
    not_implemented_on_windows(kModule);
}
bool is_valid_utf8(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string decode_utf8_lossy(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::vector<std::string_view> text_lines(std::string_view) {
    not_implemented_on_windows(kModule);
}
// write_std calls this before it chooses between console and file, inside a try that catches
// everything, so an exception leaving here would end there with nothing written.
std::string with_crlf(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string strip(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string lstrip(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string rstrip(std::string_view) {
    not_implemented_on_windows(kModule);
}
bool is_space(char32_t) {
    not_implemented_on_windows(kModule);
}
// The predicate is a plain function pointer: is_space fits as it is, a lambda with captures does
// not.
std::vector<std::string> split_runs(std::string_view, bool (*)(char32_t)) {
    not_implemented_on_windows(kModule);
}
// The result is a view and owns no characters, unlike the strings strip, lstrip and rstrip return.
std::string_view strip_blanks(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string lower(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string upper(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string html_escape(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string base64_encode(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string base64url_encode(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string base64_decode(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string utf16le(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string hex_encode(std::string_view) {
    not_implemented_on_windows(kModule);
}
int hex_value(char) {
    not_implemented_on_windows(kModule);
}
bool all_digits(std::string_view) {
    not_implemented_on_windows(kModule);
}

}  // namespace kestrelink
