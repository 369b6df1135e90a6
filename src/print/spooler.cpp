#include "print/spooler.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "common/constants.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/system_error.h"
#include "print/classify.h"
#include "util/conversions.h"
#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink {

namespace {

Lasting<Regex> network_monitor_re{"(TCP/IP|TCPMON|WSD|Internet|IPP|LPR|AppMon)"};

constexpr size_t PIECE = 65536;

// Ends a started document and closes the printer however print_raw leaves: EndDoc always
// before Close, and never EndPage, so the bytes written so far stay one complete job.
class OpenDocument {
public:
    OpenDocument(platform::Spooler& sp, platform::PrinterHandle h) : sp_(sp), h_(h) {}
    ~OpenDocument() { finish(); }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    void started() { started_ = true; }
    // Ends the document of a job written whole; false when the spooler refused it, and the
    // job is then not printed (a port whose device or program is missing fails here).
    bool end() noexcept {
        started_ = false;
        return sp_.end_doc(h_);
    }
    void finish() noexcept {
        if (closed_) return;
        closed_ = true;
        if (started_) sp_.end_doc(h_);
        sp_.close(h_);
    }

private:
    platform::Spooler& sp_;
    platform::PrinterHandle h_;
    bool started_ = false;
    bool closed_ = false;
};

bool is_network(const std::string& name, const std::string& port, const std::set<std::string>& net) {
    if (name.starts_with("\\\\")) return true;
    size_t start = 0;
    for (;;) {
        size_t comma = port.find(',', start);
        std::string item =
            lower(strip(port.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (net.count(item)) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

}  // namespace

const Regex& NETWORK_MONITOR_RE = network_monitor_re.get();

SpoolerError _winerr(const std::string& what) {
    int n = platform::spooler().last_error();
    return SpoolerError(n, fmt::format("{}: {} (код {})", what, platform::system_error_text(n), n));
}

std::set<std::string> network_ports() {
    auto& sp = platform::spooler();
    size_t needed = 0;
    sp.enum_ports(0, nullptr, &needed);
    if (needed == 0) return {};
    std::vector<platform::PortInfo> ports;
    if (!sp.enum_ports(needed, &ports, &needed)) return {};
    std::set<std::string> result;
    for (const auto& p : ports) {
        if (NETWORK_MONITOR_RE.search(p.monitor_name.value_or(""))) result.insert(lower(p.port_name.value_or("")));
    }
    return result;
}

std::vector<SpoolerEntry> enum_printers() {
    auto& sp = platform::spooler();
    const uint32_t flags = kPrinterEnumLocal | kPrinterEnumConnections;
    size_t needed = 0;
    sp.enum_printers(flags, 0, nullptr, &needed);
    if (needed == 0) return {};
    std::vector<platform::PrinterInfo> infos;
    // No second try when the list grew in between: the next listing sees it.
    if (!sp.enum_printers(flags, needed, &infos, &needed)) throw _winerr("EnumPrinters");

    std::set<std::string> net;
    try {
        net = network_ports();
    } catch (...) {
        net.clear();
    }
    std::vector<SpoolerEntry> result;
    for (const auto& info : infos) {
        SpoolerEntry e;
        e.port = info.port_name.value_or("");
        e.driver = info.driver_name.value_or("");
        e.name = info.printer_name.value_or("");
        // Printers this system's client set up for other computers are never shared again.
        if (lower(e.port).starts_with(CLIENT_PORT_PREFIX)) continue;
        e.status = info.status;
        e.offline_attr = (info.attributes & kPrinterAttributeWorkOffline) != 0;
        e.jobs = info.jobs;
        e.virtual_ = VIRTUAL_PORT_RE.match_start(e.port) || VIRTUAL_DRIVER_RE.search(e.driver);
        e.network = is_network(e.name, e.port, net);
        result.push_back(std::move(e));
    }
    return result;
}

std::string status_text(uint32_t status, bool offline_attr) {
    std::vector<std::string> texts;
    for (const auto& row : STATUS_TEXT)
        if (status & row.bit) texts.emplace_back(row.text);
    if (offline_attr && !(status & 0x80)) texts.emplace_back("работает автономно");
    if (texts.empty()) return "готов";
    return fmt::format("{}", fmt::join(texts, ", "));
}

std::string status_text(const SpoolerEntry& p) {
    return status_text(p.status, p.offline_attr);
}

std::string status_text(const Json& p) {
    uint32_t status = static_cast<uint32_t>(p.at("status").get<long long>());
    bool offline = p.contains("offline_attr") && truthy(p.at("offline_attr"));
    return status_text(status, offline);
}

uint32_t print_raw(const std::string& printer, const JobData& data, const std::string& docname) {
    // A part of a job must never reach the printer as if it were the whole job.
    if (const auto& why = data.lost_reason()) throw RuntimeError(*why);
    auto& sp = platform::spooler();
    platform::PrinterHandle h = 0;
    if (!sp.open_printer(printer, &h)) throw _winerr("OpenPrinter «" + printer + "»");
    // Every error below is built (and its number read) before this guard cleans up.
    OpenDocument doc(sp, h);
    uint32_t job = sp.start_doc(h, cp_left(docname, 200), "RAW");
    if (job == 0) throw _winerr("StartDocPrinter");
    doc.started();
    if (!sp.start_page(h)) throw _winerr("StartPagePrinter");
    uint64_t position = 0;
    while (position < data.size()) {
        const std::string_view piece = data.piece(position, PIECE);
        uint32_t written = 0;
        if (!sp.write(h, piece.data(), static_cast<uint32_t>(piece.size()), &written)) throw _winerr("WritePrinter");
        if (written == 0) throw RuntimeError("WritePrinter записал 0 байт");
        position += std::min<uint64_t>(written, piece.size());
    }
    sp.end_page(h);
    if (!doc.end()) throw _winerr("EndDocPrinter");
    doc.finish();
    return job;
}

}  // namespace kestrelink
