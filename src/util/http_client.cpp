// The parts of the HTTP client that every platform's transfer shares.
#include "util/http_client.h"

#include <fmt/format.h>

namespace kestrelink {

bool is_ok_status(long status) {
    return status >= 200 && status <= 299;
}

std::string HttpReply::header(std::string_view name) const {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            if (fold(a[i]) != fold(b[i])) return false;
        }
        return true;
    };
    for (const auto& [n, v] : headers)
        if (same(n, name)) return v;
    return "";
}

HttpStatusError::HttpStatusError(long status, const std::string& reason, const std::string& url)
    : RuntimeError(reason.empty() ? fmt::format("{}: сервер ответил HTTP {}", url, status)
                                  : fmt::format("{}: сервер ответил HTTP {} {}", url, status, reason)),
      status(status) {}

const std::string& ok_body(const HttpReply& reply, const std::string& url) {
    if (!is_ok_status(reply.status)) throw HttpStatusError(reply.status, reply.reason, url);
    return reply.body;
}

}  // namespace kestrelink
