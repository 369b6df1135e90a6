#pragma once
// The print service's one way to the Windows print spooler: the printer list, the network
// ports, status texts, RAW jobs and the computer's permanent id.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/spooler_entry.h"
#include "print/job_data.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/unicode_regex.h"

namespace kestrelink {

// The spooler's flag values, in another case than the macros of the Windows headers.
inline constexpr uint32_t kPrinterEnumLocal = 2;
inline constexpr uint32_t kPrinterEnumConnections = 4;
inline constexpr uint32_t kPrinterAttributeWorkOffline = 0x400;
// Port monitors whose ports lead to the network; found anywhere in the monitor name.
extern const Regex& NETWORK_MONITOR_RE;

struct StatusRow {
    uint32_t bit;
    const char* text;
};
// In the order in which the texts are listed.
inline constexpr StatusRow STATUS_TEXT[] = {
    {0x1, "пауза"},
    {0x2, "ошибка"},
    {0x8, "замятие бумаги"},
    {0x10, "нет бумаги"},
    {0x20, "подайте бумагу вручную"},
    {0x40, "проблема с бумагой"},
    {0x80, "не в сети"},
    {0x400, "печатает"},
    {0x20000, "мало тонера"},
    {0x40000, "нет тонера"},
    {0x400000, "открыта дверца"},
    {0x100000, "требуется вмешательство"},
    {0x200, "занят"},
};

// A spooler error: the system error number and "what: system text (код N)".
using SpoolerError = OsError;

// The printers of this computer and its connections, in the spooler's order, without the
// printers this system's client installed. Throws SpoolerError when the listing fails.
std::vector<SpoolerEntry> enum_printers();

// Lower-case names of the ports whose monitor leads to the network; empty when the spooler
// cannot list them.
std::set<std::string> network_ports();

std::string status_text(uint32_t status, bool offline_attr);
std::string status_text(const SpoolerEntry& p);
// A printer entry of the status snapshot: "status" and an optional "offline_attr".
std::string status_text(const Json& p);

// Sends `data` unchanged to `printer` as one RAW job named `docname` (its first 200
// characters); answers the spooler's job id. Throws SpoolerError, or RuntimeError when the
// spooler takes no byte of a piece, or with the reason of a lost job before anything reaches
// the spooler.
uint32_t print_raw(const std::string& printer, const JobData& data, const std::string& docname);

// The spooler error for `what` with the error number of this thread's last failed spooler call.
SpoolerError _winerr(const std::string& what);

}  // namespace kestrelink
