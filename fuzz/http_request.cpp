// The panel's request reader against arbitrary bytes, arriving in pieces of arbitrary sizes.
// Besides the sanitizers' findings it stops on any head that was accepted although it breaks the
// reader's own promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "panel/http_request.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool clean(std::string_view s, bool tab) {
    for (unsigned char c : s)
        if ((c < 0x20 && !(tab && c == '\t')) || c == 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose how many bytes each read returns (1 to 256, then varying), so
    // line ends that straddle two reads are tried as often as whole lines.
    size_t step = data[0] + 1;
    size_t body_want = data[1] * 97;
    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    size_t pos = 0, reads = 0;
    kestrelink::RequestReader reader([&](char* buf, size_t n) -> size_t {
        size_t piece = std::min({n, input.size() - pos, step + (reads++ % 7)});
        input.copy(buf, piece, pos);
        pos += piece;
        return piece;
    });

    auto head = reader.read_head();
    if (!head.request) {
        require(head.error == 0 || head.error == 400 || head.error == 414 || head.error == 431 || head.error == 501 ||
                head.error == 505);
        if (head.error == 0) require(input.empty());
        return 0;
    }
    const auto& rq = *head.request;
    require(head.error == 0);
    require(rq.method == "GET" || rq.method == "POST");
    require(!rq.target.empty() && clean(rq.target, false) && rq.target.find(' ') == std::string::npos);
    require(rq.path.find('?') == std::string::npos);
    require(rq.target == (rq.target.find('?') == std::string::npos ? rq.path : rq.path + "?" + rq.query));
    require(rq.version.rfind("HTTP/", 0) == 0);
    require(rq.headers.size() <= kestrelink::MAX_HEADERS);
    for (const auto& [name, value] : rq.headers) {
        require(!name.empty() && clean(name, false) && name.find(':') == std::string::npos);
        require(clean(value, true));
        require(rq.header(name).has_value());
    }
    // The body is exactly what followed the blank line that ended the head: no control byte or
    // bare CR can come before it, so the first empty line in the input is that one.
    size_t lf_lf = input.find("\n\n"), lf_crlf = input.find("\n\r\n");
    size_t head_end = std::min(lf_lf == std::string_view::npos ? input.size() : lf_lf + 2,
                               lf_crlf == std::string_view::npos ? input.size() : lf_crlf + 3);
    require(lf_lf != std::string_view::npos || lf_crlf != std::string_view::npos);
    require(head_end <= kestrelink::MAX_HEAD);
    std::string body = reader.read_body(body_want);
    require(body == input.substr(head_end, body_want));
    return 0;
}
