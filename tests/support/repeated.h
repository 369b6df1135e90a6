#pragma once
// `piece` written `times` times in a row: the long names and lines that tests send.
#include <cstddef>
#include <string>

namespace kestrelink::test {

inline std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

}  // namespace kestrelink::test
