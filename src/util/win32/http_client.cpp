// The HTTP client of WinHTTP: synchronous calls, one request handle per transfer, TLS checked
// against the system's certificate store.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "util/http_client.h"
#include "util/lasting.h"
#include "util/text.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

struct InternetClose {
    void operator()(HINTERNET h) const noexcept { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetClose>;

// One session serves every transfer (its handle may be used from several threads at once).
HINTERNET session() {
    struct Session {
        // No agent name: like libcurl, the client sends no User-Agent of its own.
        Session()
            : handle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0)) {
            if (!handle) throw RuntimeError("WinHTTP не запускается");
        }
        Internet handle;
    };
    static Lasting<Session> s;
    return s.get().handle.get();
}

// WinHTTP's own failures, in words of ours; the rest by number.
std::string failure_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case WSAECONNREFUSED:
            return "не удалось соединиться с сервером";
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case WSAECONNRESET:
            return "соединение прервано";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "имя сервера не найдено";
        case ERROR_WINHTTP_INVALID_URL:
            return "неверный адрес";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "адрес не HTTP(S)";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "защищённое соединение не установлено";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "неверный ответ сервера";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "перенаправление не выполнено";
        default:
            return fmt::format("ошибка WinHTTP {}", code);
    }
}

// The socket's failure behind one of WinHTTP's, 0 for none. Some WinHTTPs pass the socket's own
// number on (Wine's), others a number of their own for it: a connection refused is "cannot
// connect" (a time-out is told apart), one cut short a "connection error". The socket's number
// then stands for it, so that the reader gets Windows' own words for what the connection met.
DWORD socket_failure(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return WSAECONNREFUSED;
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return WSAECONNRESET;
        default:
            return code >= WSABASEERR && code < WSABASEERR + 2000 ? code : 0;
    }
}

DWORD to_ms(std::chrono::nanoseconds d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms < 1 ? 1 : static_cast<DWORD>(std::min<long long>(ms, 0x7fffffff));
}

// WinHTTP gives the head as UTF-16, made from the bytes on the wire by the ANSI code page (or
// one unit per byte). The program's servers send UTF-8 there (a Russian reason), so the bytes are
// made back first and read as UTF-8.
std::string header_text(std::wstring_view text) {
    const UINT code_page = GetACP();
    if (code_page == CP_UTF8 || text.empty()) return utf8_of_utf16(text);
    const int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &lossy);
    std::string bytes;
    if (n > 0 && !lossy) {
        bytes.resize(static_cast<size_t>(n));
        WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), n, nullptr, nullptr);
    } else if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c <= 0xff; })) {
        bytes.assign(text.size(), '\0');
        std::transform(text.begin(), text.end(), bytes.begin(), [](wchar_t c) { return static_cast<char>(c); });
    } else {
        return utf8_of_utf16(text);
    }
    return decode_utf8_lossy(bytes);
}

class Transfer {
public:
    Transfer(const HttpRequest& request, const BodySink* sink)
        : r_(request), sink_(sink), started_(std::chrono::steady_clock::now()) {}

    HttpReply run(const std::string_view* upload) {
        open(upload != nullptr);
        add_headers();
        send(upload);
        reply_.status = query_status();
        read_head();
        if (!is_ok_status(reply_.status) && sink_ != nullptr)
            throw HttpStatusError(reply_.status, reply_.reason, r_.url);
        read_body();
        return std::move(reply_);
    }

private:
    [[noreturn]] void fail(DWORD code) const {
        // Some WinHTTPs pass the socket's own code on.
        if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) timed_out();
        const std::string text = fmt::format("{}: {}", r_.url, failure_text(code));
        if (const DWORD socket_code = socket_failure(code))
            throw HttpTransportError(text, windows_error(socket_code, r_.url));
        throw HttpTransportError(text, 0);
    }
    [[noreturn]] void fail() const { fail(GetLastError()); }
    [[noreturn]] void timed_out() const { throw TimeoutError(fmt::format("{}: сервер не ответил вовремя", r_.url)); }

    // Each wait is bounded by the request's timeout and by what is left of its deadline. The
    // reply's head as a whole is bounded by what is left of the deadline alone: WinHTTP's own
    // bound of it (90 s) would let a head that trickles in outlast the deadline, and would cut
    // an answer that the caller lets take its time (no deadline) after 90 s.
    void limit_waits() {
        std::chrono::nanoseconds wait = r_.timeout;
        std::chrono::nanoseconds head = std::chrono::nanoseconds::max();
        if (r_.deadline != std::chrono::nanoseconds::zero()) {
            const auto left = r_.deadline - (std::chrono::steady_clock::now() - started_);
            if (left <= std::chrono::nanoseconds::zero()) timed_out();
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            head = left;
        }
        const int ms = static_cast<int>(to_ms(wait));
        if (!WinHttpSetTimeouts(request_.get(), ms, ms, ms, ms)) fail();
        DWORD head_ms = to_ms(head);
        if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms))
            fail();
    }

    void open(bool post) {
        const std::wstring url = utf16_of(r_.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // Lengths of -1: the parts are pointed to within `url`, not copied.
        parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) fail();
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
            fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        // The fragment names a place within the reply; it is never sent.
        target = target.substr(0, target.find(L'#'));
        if (target.empty()) target = L"/";

        connection_.reset(WinHttpConnect(session(), host.c_str(), parts.nPort, 0));
        if (!connection_) fail();
        request_.reset(WinHttpOpenRequest(connection_.get(), post ? L"POST" : L"GET", target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!request_) fail();
        DWORD policy =
            r_.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) fail();
        // Nothing is kept between transfers (a connection left with part of a body unread would
        // be drained or held), and no credentials are offered to anyone.
        DWORD off = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
        if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off)) fail();
        // Nor is the signed-in user's (or an elevated administrator's) Windows logon: a peer that
        // asks for NTLM or Negotiate would get an answer it could relay elsewhere.
        DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon)) fail();
    }

    void add_headers() {
        std::string lines;
        for (const auto& [name, value] : r_.headers)
            lines += name + ": " + value + "\r\n";
        if (lines.empty()) return;
        const std::wstring wide = utf16_of(lines);
        if (!WinHttpAddRequestHeaders(request_.get(), wide.c_str(), static_cast<DWORD>(wide.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            fail();
    }

    void send(const std::string_view* upload) {
        const size_t size = upload ? upload->size() : 0;
        if (size > MAXDWORD) throw HttpTooLargeError(fmt::format("{}: запрос длиннее {} байт", r_.url, MAXDWORD));
        limit_waits();
        // A POST goes with the length WinHTTP names from `size`, and with no Content-Type or
        // Expect of its own.
        void* data = upload ? const_cast<char*>(upload->data()) : WINHTTP_NO_REQUEST_DATA;
        const DWORD n = static_cast<DWORD>(size);
        if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, n, n, 0)) fail();
        limit_waits();
        if (!WinHttpReceiveResponse(request_.get(), nullptr)) fail();
    }

    long query_status() {
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            fail();
        return static_cast<long>(status);
    }

    // The head of the last reply (after followed redirects): its reason and headers in order.
    void read_head() {
        DWORD size = 0;
        WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                            &size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) fail();
        std::wstring raw(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                 raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
            fail();
        raw.resize(size / sizeof(wchar_t));
        const std::string head = header_text(raw);
        std::string_view rest = head;
        for (bool first = true; !rest.empty(); first = false) {
            const size_t end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
            if (first) {
                // "HTTP/1.1 200 OK": the reason is what follows the code.
                const size_t code = line.find(' ');
                const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
                if (reason != std::string_view::npos) reply_.reason = one_line(line.substr(reason + 1));
                continue;
            }
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                reply_.headers.emplace_back(std::string(line.substr(0, colon)),
                                            std::string(strip_blanks(line.substr(colon + 1))));
        }
    }

    void read_body() {
        const bool ok = is_ok_status(reply_.status);
        size_t received = 0;
        std::string buffer;
        for (;;) {
            limit_waits();
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request_.get(), &available)) fail();
            if (available == 0) return;
            const size_t room = r_.max_size - received;
            if (ok && available > room)
                throw HttpTooLargeError(fmt::format("{}: ответ длиннее {} байт", r_.url, r_.max_size));
            // An error page is reported by its status: its length is no failure, and only its
            // start is kept, for callers that show the server's message.
            if (!ok && room == 0) return;
            buffer.resize(std::min<size_t>(available, room));
            DWORD got = 0;
            if (!WinHttpReadData(request_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) fail();
            if (got == 0) return;
            received += got;
            const std::string_view piece(buffer.data(), got);
            if (sink_ != nullptr)
                (*sink_)(piece);
            else
                reply_.body += piece;
        }
    }

    const HttpRequest& r_;
    const BodySink* sink_;
    const std::chrono::steady_clock::time_point started_;
    HttpReply reply_;
    // The request goes before its connection.
    Internet connection_;
    Internet request_;
};

class WinHttpClient : public HttpClient {
public:
    HttpReply get(const HttpRequest& request) override { return Transfer(request, nullptr).run(nullptr); }

    HttpReply get_to(const HttpRequest& request, const BodySink& sink) override {
        return Transfer(request, &sink).run(nullptr);
    }

    HttpReply get_to_file(const HttpRequest& request, const std::string& path) override {
        return get_to_new_file(*this, request, path);
    }

    HttpReply post(const HttpRequest& request, std::string_view body) override {
        return Transfer(request, nullptr).run(&body);
    }
};

}  // namespace

HttpClient& native_http_client() {
    static Lasting<WinHttpClient> client;
    return client.get();
}

}  // namespace kestrelink
