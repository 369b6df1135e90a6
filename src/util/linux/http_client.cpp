/*
 * Makes blocking HTTP requests through libcurl. Each call builds a Transfer on its stack and hands
 * it to perform, which sets up a fresh curl handle and gives the Transfer's address to the header,
 * data and progress callbacks. These fill in the reply and, when they stop a transfer early, leave
 * the reason in the Transfer. Once libcurl returns, perform turns that reason or libcurl's own
 * error code into an exception, or leaves the finished reply for the caller to move out.
 */
#include "util/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink {

namespace {

struct CurlFree {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// If the initialisation throws, call_once leaves the flag unset, so the next request tries again.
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
    // Borrowed from perform, which frees the handle as it returns or throws; status() may be
    // called only before that.
    CURL* curl = nullptr;
    HttpReply reply;
    const BodySink* sink = nullptr;            // null: the body is kept in reply.body
    const std::string_view* upload = nullptr;  // a POST's body; null: a GET
    size_t received = 0;
    bool too_large = false;
    bool idle = false;
    bool refused = false;  // a sink was given and the status is an error
    std::exception_ptr sink_error;
    // No byte count equals -1, so the first progress call restarts the idle clock.
    curl_off_t last_now = -1;
    std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();

    long status() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

// Each status line starts the head anew: only the last reply's head (after informational
// replies and followed redirects) is kept.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t.reply.headers.clear();
        t.reply.reason.clear();
        const size_t code_start = line.find(' ');
        // "HTTP/1.1 404 Not Found" has its blanks at 8 and 12, so the reason is "Not Found";
        // without a second blank the reason stays empty.
        const size_t reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
        if (reason_start != std::string_view::npos)
            t.reply.reason = one_line(decode_utf8_lossy(line.substr(reason_start + 1)));
        return n;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        t.reply.headers.emplace_back(decode_utf8_lossy(line.substr(0, colon)),
                                     decode_utf8_lossy(strip_blanks(line.substr(colon + 1))));
    }
    // The blank line that ends a head has no colon and is passed over, yet it must be reported as
    // taken: any other count makes libcurl fail the transfer.
    return n;
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The subtraction cannot wrap below zero. With max_size 10 and 8 bytes received, 2 are left: a
    // chunk of 2 passes, a chunk of 3 ends the transfer.
    const size_t room = t.request.max_size - std::min(t.received, t.request.max_size);
    if (!is_ok_status(t.status())) {
        if (t.sink != nullptr) {
            t.refused = true;
            return 0;
        }
        // An error page is reported by its status: its length is no failure, and only its
        // start is kept, for callers that show the server's message.
        t.reply.body.append(data, std::min(n, room));
        t.received += std::min(n, room);
        return n;
    }
    if (n > room) {
        t.too_large = true;
        return 0;
    }
    t.received += n;
    if (t.sink == nullptr) {
        t.reply.body.append(data, n);
        return n;
    }
    // Nothing may be thrown through libcurl's frames: the failure waits for perform's caller.
    try {
        (*t.sink)(std::string_view(data, n));
    } catch (...) {
        t.sink_error = std::current_exception();
        return 0;
    }
    return n;
}

// A nonzero result aborts the transfer. The timeout measures silence, not total time, so a slow
// body may take longer than it as long as bytes keep moving; the deadline set in perform bounds
// the whole.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Bytes going either way show the server is still there.
    if (dlnow + ulnow != t.last_now) {
        t.last_now = dlnow + ulnow;
        t.last_change = now;
        return 0;
    }
    if (now - t.last_change > t.request.timeout) {
        t.idle = true;
        return 1;
    }
    return 0;
}

// Rounds anything under a millisecond up to 1, because libcurl reads 0 as "no limit" or "use the
// default": 400 microseconds would otherwise be cut to 0.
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
    auto add_header = [&headers](const std::string& line) {
        curl_slist* l = curl_slist_append(headers.get(), line.c_str());
        if (l == nullptr) throw std::bad_alloc();
        // Append returns the head of the same list, so the old pointer is let go before reset,
        // which would otherwise free the list just extended. This comes after the null check, so a
        // failed append still leaves the old list owned.
        headers.release();
        headers.reset(l);
    };
    for (const auto& [name, value] : r.headers)
        add_header(name + ": " + value);
    if (t.upload) {
        // "Name:" without a value takes away a header libcurl would add of its own.
        add_header("Expect:");
        const bool typed = std::any_of(r.headers.begin(), r.headers.end(),
                                       [](const auto& h) { return lower(h.first) == "content-type"; });
        if (!typed) add_header("Content-Type:");
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    if (t.upload) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.upload->size()));
        // libcurl keeps this pointer and does not copy the body, so the body must outlive the
        // transfer; the explicit size lets it hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.upload->data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading to another scheme, such as file.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, to_ms(r.timeout));
    // A zero deadline means no limit on the whole transfer, so it bypasses to_ms, which would make
    // it 1 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, r.deadline == std::chrono::nanoseconds::zero() ? 0L : to_ms(r.deadline));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress function only with this switched off; without it the idle timeout
    // would not work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(c);
    t.reply.status = t.status();
    if (rc == CURLE_OK) return;
    // The flags are looked at before the general error text, since a callback that stops the
    // transfer shows in rc only as a write error or an abort.
    if (t.sink_error) std::rethrow_exception(t.sink_error);
    if (t.refused) throw HttpStatusError(t.reply.status, t.reply.reason, r.url);
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        throw HttpTooLargeError(fmt::format("{}: ответ длиннее {} байт", r.url, r.max_size));
    if (t.idle || rc == CURLE_OPERATION_TIMEDOUT)
        throw TimeoutError(fmt::format("{}: сервер не ответил вовремя", r.url));
    // libcurl's words may quote what the server sent.
    const std::string detail =
        one_line(rstrip(errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc))));
    const std::string text = fmt::format("{}: {}", r.url, detail);
    long os_errno = 0;
    // Must be read while the handle still exists; it stays 0 when no system call failed.
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
    throw HttpTransportError(text, static_cast<int>(os_errno));
}

class CurlClient : public HttpClient {
public:
    HttpReply get(const HttpRequest& request) override {
        Transfer t(request);
        perform(t);
        return std::move(t.reply);
    }

    HttpReply get_to(const HttpRequest& request, const BodySink& sink) override {
        Transfer t(request);
        t.sink = &sink;
        perform(t);
        // An error reply without a body never reaches on_data, so `refused` is not set and the
        // status has to be checked here too.
        if (!is_ok_status(t.reply.status)) throw HttpStatusError(t.reply.status, t.reply.reason, request.url);
        return std::move(t.reply);
    }

    HttpReply get_to_file(const HttpRequest& request, const std::string& path) override {
        return get_to_new_file(*this, request, path);
    }

    HttpReply post(const HttpRequest& request, std::string_view body) override {
        Transfer t(request);
        t.upload = &body;
        perform(t);
        return std::move(t.reply);
    }
};

}  // namespace

// The client has no fields and each call has its own Transfer and handle, so calls share only the
// one-time libcurl initialisation.
HttpClient& native_http_client() {
    static Lasting<CurlClient> client;
    return client.get();
}

}  // namespace kestrelink
