// The parts of the HTTP client that every platform's transfer shares.
#include "util/http_client.h"

#include <fmt/format.h>

#include <cerrno>
#include <optional>

#include "util/file.h"
#include "util/file_open.h"
#include "util/file_writer.h"

namespace kestrelink {

namespace {

// A file made on the first byte (or at the end, for an empty body).
class FileOut {
public:
    explicit FileOut(const FilePlace& path) : path_(path) {}
    ~FileOut() {
        if (!file_) return;
        file_.reset();
        remove_file_quietly(path_);
    }

    void write(std::string_view bytes) {
        if (!file_) open();
        file_->write(bytes);
    }

    // The file complete; until then the destructor removes it.
    void finish() {
        if (!file_) open();
        file_->finish();
        file_.reset();
    }

private:
    void open() {
        // A name that exists (a link someone placed there included) is never written through.
        file_.emplace(path_, OpenMode::create_new);
    }

    const FilePlace& path_;
    std::optional<FileWriter> file_;
};

}  // namespace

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

HttpReply get_to_new_file(HttpClient& client, const HttpRequest& request, const std::string& path) {
    return get_to_new_file(client, request, FilePlace::of_path(path));
}

HttpReply get_to_new_file(HttpClient& client, const HttpRequest& request, const FilePlace& path) {
    FileOut out(path);
    HttpReply reply = client.get_to(request, [&out](std::string_view bytes) { out.write(bytes); });
    out.finish();
    return reply;
}

}  // namespace kestrelink
