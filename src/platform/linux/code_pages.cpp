/*
 * Converts CP866 and CP1251 bytes to UTF-8 through iconv, with a converter opened and closed in
 * each call.
 */
#include "platform/code_pages.h"

#include <iconv.h>

#include <cerrno>

#include "util/errors.h"

namespace kestrelink::platform {

namespace {

std::string decode(std::string_view bytes, const char* code_page) {
    iconv_t cd = iconv_open("UTF-8", code_page);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw RuntimeError(std::string("нет кодировки ") + code_page);
    std::string out;
    // Cyrillic letters take two bytes in UTF-8; CP866 box-drawing characters take three, so the
    // string may still grow.
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char buf[1024];
    while (in_left > 0) {
        char* o = buf;
        size_t o_left = sizeof buf;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        // Appended before the error check, because iconv may have converted bytes ahead of the one
        // it stopped at.
        out.append(buf, static_cast<size_t>(o - buf));
        // E2BIG only means `buf` is full; the next round continues from `in`.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Single-byte code pages: only a byte that has no character lands here.
            out += "\xEF\xBF\xBD";
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string decode_oem(std::string_view bytes) {
    return decode(bytes, "CP866");
}
std::string decode_ansi(std::string_view bytes) {
    return decode(bytes, "CP1251");
}

}  // namespace kestrelink::platform
