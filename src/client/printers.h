#pragma once
// Installing a printer found on another computer as an ordinary Windows printer, and removing
// it again. Both run only in the elevated job process, which turns what they throw into the
// job's error.
//
//   add_printer({"ip": "10.0.0.5", "port": 9101, "name": "Склад", "host": "KASSA-1",
//                "title": "", "driver_mode": "other", "driver": ""});
//   // -> {"ok": true, "title": "Склад (KASSA-1)", "driver": "Generic / Text Only"}
//
// add_printer: the driver (in mode "server" the other computer's package, see server_driver.h;
// else for GENERIC the Generic driver when it is missing; else nothing, the driver must be
// there), then the Standard TCP/IP port "Kestrelink_<ip>_<port>" unless it exists, then the
// printer with a comment naming the server; nothing done is undone when a later step fails.
// remove_printer: the printer, then (when "port_name" is given) its port, unless another
// printer still uses it.
//
// Throws LookupError for a missing "ip", "port", "name" (install; "name" only where it is
// read) or "title" (removal), ValidationError for a "port" that is no whole number,
// RuntimeError for a failing script (for an existing title "Принтер с именем «…» уже есть"),
// and every error of _install_server_driver, _ps's TimeoutError and OsError unchanged. Only
// a failing Generic script (a WARNING) and a failing port removal (silently) are passed over.
#include "common/admin_job.h"
#include "common/admin_job_result.h"
#include "util/json.h"

namespace kestrelink {

// The Windows generic text driver, for printers whose programs speak the printer's language.
inline constexpr const char* GENERIC = "Generic / Text Only";

AdminJobResult add_printer(const AdminJob& spec);
AdminJobResult remove_printer(const AdminJob& spec);
// The same for the job and the answer as JSON; the job is read as from_json(AdminJob)
// reads it, so a value of the wrong kind fails before any script.
Json add_printer(const Json& spec);
Json remove_printer(const Json& spec);

}  // namespace kestrelink
