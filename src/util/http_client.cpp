#include "util/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "util/lasting.h"

namespace kestrelink {

namespace {

struct CurlFree {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw RuntimeError("libcurl не запускается");
    });
}

// One transfer: where the body goes and why it stopped early.
struct Transfer {
    explicit Transfer(const HttpRequest& r) : request(r) {}
    const HttpRequest& request;
    CURL* curl = nullptr;
    std::string* body = nullptr;        // memory mode
    const std::string* path = nullptr;  // file mode
    std::unique_ptr<std::FILE, FileClose> file;
    bool created = false;
    size_t received = 0;
    bool too_large = false;
    bool idle = false;
    std::optional<std::error_code> write_error;
    curl_off_t last_now = -1;
    std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();

    long status() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    bool open_file() {
        // "x": a name that exists (a link someone placed there included) is never written through.
        std::FILE* f = std::fopen(path->c_str(), "wbx");
        if (f == nullptr) {
            write_error = std::error_code(errno, std::generic_category());
            return false;
        }
        file.reset(f);
        created = true;
        return true;
    }
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    const size_t room = t.request.max_size - std::min(t.received, t.request.max_size);
    const long code = t.status();
    if (code < 200 || code > 299) {
        // An error page is reported by its status: its length is no failure, and only its
        // start is kept (in memory mode, for callers that show the server's message).
        if (t.body != nullptr) t.body->append(data, std::min(n, room));
        t.received += std::min(n, room);
        return n;
    }
    if (n > room) {
        t.too_large = true;
        return 0;
    }
    t.received += n;
    if (t.body != nullptr) {
        t.body->append(data, n);
        return n;
    }
    if (!t.file && !t.open_file()) return 0;
    if (std::fwrite(data, 1, n, t.file.get()) != n) {
        t.write_error = std::error_code(errno, std::generic_category());
        return 0;
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != t.last_now) {
        t.last_now = dlnow;
        t.last_change = now;
        return 0;
    }
    if (now - t.last_change > t.request.timeout) {
        t.idle = true;
        return 1;
    }
    return 0;
}

long to_ms(std::chrono::nanoseconds d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms < 1 ? 1 : static_cast<long>(ms);
}

void perform(Transfer& t) {
    global_init();
    const HttpRequest& r = t.request;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) throw RuntimeError("libcurl не запускается");
    t.curl = curl.get();
    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& [name, value] : r.headers) {
        curl_slist* l = curl_slist_append(headers.get(), (name + ": " + value).c_str());
        if (l == nullptr) throw std::bad_alloc();
        headers.release();
        headers.reset(l);
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, to_ms(r.timeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, to_ms(r.deadline));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return;
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        throw HttpTooLargeError(fmt::format("{}: ответ длиннее {} байт", r.url, r.max_size));
    if (t.write_error) throw os_error(*t.write_error, *t.path);
    if (t.idle || rc == CURLE_OPERATION_TIMEDOUT)
        throw TimeoutError(fmt::format("{}: сервер не ответил вовремя", r.url));
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    throw RuntimeError(fmt::format("{}: {}", r.url, detail));
}

class CurlClient : public HttpClient {
public:
    HttpReply get(const HttpRequest& request) override {
        HttpReply reply;
        Transfer t(request);
        t.body = &reply.body;
        perform(t);
        reply.status = t.status();
        return reply;
    }

    void get_to_file(const HttpRequest& request, const std::string& path) override {
        Transfer t(request);
        t.path = &path;
        try {
            perform(t);
            const long code = t.status();
            if (code < 200 || code > 299) throw HttpStatusError(code, request.url);
            if (!t.file && !t.open_file()) throw os_error(*t.write_error, path);
            std::FILE* f = t.file.release();
            if (std::fclose(f) != 0) throw os_error(errno, path);
        } catch (...) {
            t.file.reset();
            if (t.created) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
            throw;
        }
    }
};

}  // namespace

HttpStatusError::HttpStatusError(long status, const std::string& url)
    : RuntimeError(fmt::format("{}: сервер ответил HTTP {}", url, status)), status(status) {}

const std::string& ok_body(const HttpReply& reply, const std::string& url) {
    if (reply.status < 200 || reply.status > 299) throw HttpStatusError(reply.status, url);
    return reply.body;
}

HttpClient& native_http_client() {
    static Lasting<CurlClient> client;
    return client.get();
}

}  // namespace kestrelink
