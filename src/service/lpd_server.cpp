#include "service/lpd_server.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/config_read.h"
#include "common/constants.h"
#include "common/printer_settings.h"
#include "print/job_buffer.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

constexpr auto IO_TIMEOUT = 120s;
constexpr size_t LINE_LIMIT = 4096;
constexpr std::string_view ACK("\0", 1);
constexpr std::string_view NAK("\1", 1);

struct Line {
    char code = 0;
    std::string operand;  // UTF-8, invalid sequences replaced
};

Line parse_line(const std::string& raw) {
    Line line;
    line.code = raw[0];
    std::string_view rest(raw);
    rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    line.operand = decode_utf8_lossy(rest);
    return line;
}

std::string first_word(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// The count of a file sub-command; none when it is not a whole number.
std::optional<long long> file_count(const std::string& operand) {
    return to_int_or_none(first_word(operand));
}

// Reads exactly `n` bytes of the stream into the room `to` offers (a JobBuffer or a
// ControlFile), straight from the socket where the reader holds nothing: an announced count is
// never reserved up front, only what really arrives is kept.
template <typename Target>
void _read_exact(BufferedReader& f, uint64_t n, Target& to) {
    uint64_t got = 0;
    while (got < n) {
        const std::span<char> room = to.space();
        const size_t k = f.read_into(room.data(), static_cast<size_t>(std::min<uint64_t>(room.size(), n - got)));
        if (k == 0)
            throw OsError(
                0, "соединение оборвалось: получено " + std::to_string(got) + " из " + std::to_string(n) + " байт");
        to.commit(k);
        got += k;
    }
}

// One file of the exchange: `count` bytes and the terminating 0x00 (unchecked; none at the end
// of the stream is fine), or, for a count of 0 or below, everything up to the peer's close.
template <typename Target>
void read_file(BufferedReader& f, long long count, Target& to) {
    if (count > 0) {
        _read_exact(f, static_cast<uint64_t>(count), to);
        f.read_some(1);
        return;
    }
    for (;;) {
        const std::span<char> room = to.space();
        const size_t k = f.read_into(room.data(), room.size());
        if (k == 0) return;
        to.commit(k);
    }
}

// A control file as it arrives. It only names the job, so it is small by nature: one longer
// than CONTROL_FILE_LIMIT is no job this server takes (ValidationError).
class ControlFile {
public:
    std::span<char> space() {
        // One byte beyond the limit shows a file that is too long.
        text_.resize(std::min(used_ + CONTROL_PIECE, CONTROL_FILE_LIMIT + 1));
        return {text_.data() + used_, text_.size() - used_};
    }
    void commit(size_t n) {
        used_ += n;
        if (used_ > CONTROL_FILE_LIMIT) throw too_long();
    }
    std::string text() {
        text_.resize(used_);
        return std::move(text_);
    }
    static ValidationError too_long() {
        return ValidationError("управляющий файл длиннее " + std::to_string(CONTROL_FILE_LIMIT) +
                               " байт — задание отклонено");
    }

private:
    static constexpr size_t CONTROL_PIECE = 4096;
    std::string text_;
    size_t used_ = 0;
};

// The document name a control file gives: its last non-blank "J" (job name) or "N" (source file
// name) line, trimmed.
void take_title(const std::string& control, std::optional<std::string>& title) {
    for (const std::string& line : splitlines(decode_utf8_lossy(control))) {
        if (line.empty() || (line[0] != 'J' && line[0] != 'N')) continue;
        std::string text = strip(std::string_view(line).substr(1));
        if (!text.empty()) title = std::move(text);
    }
}

// Any failure ends the exchange at once: it is logged, and nothing of the connection is printed.
template <typename Body>
void guarded(const std::string& peer, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        log_error("LPD от {}: {}", peer, e.what());
    } catch (...) {
        log_error("LPD от {}: {}", peer, "неизвестная ошибка");
    }
}

}  // namespace

LpdServer::LpdServer(Config& cfg, const OwnFolder& data, PresentFn present, SubmitFn submit, JobPool& pool)
    : cfg_(cfg), data_(data), present_(std::move(present)), submit_(std::move(submit)), pool_(pool) {}

std::optional<std::string> LpdServer::_lpd_printer(const std::string& queue) const {
    const std::string q = lower(strip(queue));
    const std::set<std::string> shown = present_();
    const Json printers = printers_map(cfg_);
    for (const auto& [name, entry] : printers.items()) {
        const auto s = entry.get<PrinterSettings>();
        if (!s.enabled || !shown.count(name)) continue;
        if (q == lower(s.queue) || q == lower(name) || q == lower(s.title.value_or(""))) return name;
    }
    return std::nullopt;
}

void LpdServer::accept(platform::Listener& srv, const Event& stop, ThreadGroup& threads, ConnectionLimits& limits) {
    accept_print_connections(
        srv, cfg_, stop, threads, limits, "LPD", "LPD",
        [this](platform::Socket conn, const std::string& peer) { connection(std::move(conn), peer); });
}

void LpdServer::connection(platform::Socket conn, const std::string& peer) {
    guarded(peer, [&] {
        conn.set_recv_timeout(clock().scaled(IO_TIMEOUT));
        conn.set_send_timeout(clock().scaled(IO_TIMEOUT));
        run([&conn](char* buf, size_t n) { return conn.recv(buf, n); },
            [&conn](std::string_view bytes) { conn.send_all(bytes); }, peer);
    });
    // The socket closes as `conn` goes.
}

void LpdServer::exchange(const ReadFn& read, const SendFn& send, const std::string& peer) {
    guarded(peer, [&] { run(read, send, peer); });
}

void LpdServer::run(const ReadFn& read, const SendFn& send, const std::string& peer) {
    BufferedReader reader(read);

    const std::string first = reader.read_line(LINE_LIMIT);
    if (first.empty()) return;
    const Line cmd = parse_line(first);
    const std::string queue = first_word(cmd.operand);
    if (cmd.code == '\3' || cmd.code == '\4') {
        const auto printer = _lpd_printer(queue);
        send(printer ? *printer + ": готов, заданий нет\n" : queue + ": нет такой очереди\n");
        return;
    }
    if (cmd.code != '\2') return;
    const auto printer = _lpd_printer(queue);
    if (!printer) {
        log_warning("LPD от {}: неизвестная очередь «{}»", peer, queue);
        send(NAK);
        return;
    }
    send(ACK);

    std::vector<std::unique_ptr<JobBuffer>> data_files;
    std::optional<std::string> title;
    // A refused job: the peer hears 0x01 and nothing of the connection is printed.
    auto refuse = [&](const ValidationError& why) {
        send(NAK);
        throw why;
    };
    for (;;) {
        const std::string raw = reader.read_line(LINE_LIMIT);
        if (raw.empty()) break;
        const Line sub = parse_line(raw);
        if (sub.code == '\1') {
            data_files.clear();
            send(ACK);
            continue;
        }
        if (sub.code != '\2' && sub.code != '\3') {
            send(NAK);
            break;
        }
        const auto count = file_count(sub.operand);
        if (!count) {
            send(NAK);
            break;
        }
        if (sub.code == '\2' && *count > static_cast<long long>(CONTROL_FILE_LIMIT)) refuse(ControlFile::too_long());
        if (sub.code == '\3' && data_files.size() == MAX_DATA_FILES)
            refuse(ValidationError("больше " + std::to_string(MAX_DATA_FILES) +
                                   " файлов данных в одном задании — задание отклонено"));
        send(ACK);

        if (sub.code == '\2') {
            ControlFile control;
            try {
                read_file(reader, *count, control);
            } catch (const ValidationError& e) {
                refuse(e);
            }
            take_title(control.text(), title);
        } else {
            auto& file = data_files.emplace_back(std::make_unique<JobBuffer>(data_, pool_));
            read_file(reader, *count, *file);
            // It waits for the end of the exchange without holding a descriptor or a buffer.
            file->finish();
        }
        try {
            send(ACK);
        } catch (const OsError&) {
            // The peer may have closed its side already; what it sent is complete.
        } catch (const TimeoutError&) {
        }
        if (*count == 0) break;
    }

    for (auto& file : data_files) {
        if (file->empty()) continue;
        file->hand_over([&](const JobData& job) { submit_(*printer, job, "LPD", peer, title); });
    }
}

}  // namespace kestrelink
