#pragma once
// Reads a PowerShell single-quoted literal back the way PowerShell does, so a test can show
// where a literal inserted into a script really ends. Any of the five characters PowerShell
// takes for a single quote (' and U+2018-U+201B) opens and closes it; inside, one of them
// followed by another stands for that other one.
#include <optional>
#include <string>
#include <string_view>

namespace kestrelink::test {

struct PsLiteral {
    std::string value;
    size_t end;  // just past the closing quote
};

// The literal that begins at `pos`; none when no quote is there or the literal never closes.
std::optional<PsLiteral> read_ps_literal(std::string_view text, size_t pos = 0);

}  // namespace kestrelink::test
