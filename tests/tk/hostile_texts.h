#pragma once
// Texts that would be code, or would break, if they were ever spliced into a script, and texts
// whose bytes Tcl keeps in a form of its own (beyond U+FFFF, NUL). `marker` is a file that the
// first one creates if it ever runs.
#include <filesystem>
#include <string>
#include <vector>

namespace kestrelink::tk {

inline std::vector<std::string> hostile_texts(const std::filesystem::path& marker) {
    return {"[exec touch " + marker.string() + "]",
            "$x",
            "{",
            "}",
            "\"",
            "\\",
            ";",
            "-text",
            "Принтер «Бухгалтерия»",
            "🖥 Принтер",
            std::string("до\0после", 15)};
}

}  // namespace kestrelink::tk
