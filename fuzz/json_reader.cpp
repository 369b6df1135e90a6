// The one JSON reader against arbitrary bytes, as a request body or a config.json (strict) and as
// a file that may begin with a byte-order mark. Besides the sanitizers' findings it stops when
// an accepted document is nested deeper than the reader's bound, or when what the writer makes
// of it does not read back equal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/errors.h"
#include "util/json.h"

namespace {

using kestrelink::Json;

void require(bool ok) {
    if (!ok) std::abort();
}

// Recursion is fine here: the reader has already bounded the depth.
int depth_of(const Json& v) {
    int inner = 0;
    if (v.is_structured())
        for (const auto& item : v)
            inner = std::max(inner, depth_of(item));
    return v.is_structured() ? inner + 1 : 0;
}

void check(std::string_view text, bool allow_bom) {
    Json v;
    try {
        v = kestrelink::json_parse(text, allow_bom);
    } catch (const kestrelink::ValidationError&) {
        return;
    }
    require(depth_of(v) <= kestrelink::JSON_MAX_DEPTH);
    require(kestrelink::json_parse(kestrelink::json_dump(v)) == v);
    require(kestrelink::json_parse(kestrelink::json_dump(v, {.indent = 2, .crlf = true})) == v);
    require(kestrelink::json_parse(kestrelink::json_dump(v, {.ascii = true})) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, false);
    check(text, true);
    return 0;
}
